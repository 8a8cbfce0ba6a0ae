#!/usr/bin/env python3
"""What the user did in the real program survives kill -9: an article added to the watch list, its
reminder, and a reminder that has fired.

    watch_kill_restart.py BIN_DIR

BIN_DIR is the build's program directory (the program, zvpack, zvwatchlist and the shipped files).
The program runs from a program directory of the test's own, whose packed product data and
marketplace parameters point at the fake marketplace (testsupport/fake_marketplace.py), on an X
server of its own, driven with real key and mouse events (xdotool):

  - a search for "Canon" finds one article, and a click in its watch column puts it on the list,
    next to an article the list held beforehand;
  - a click in its reminder column opens the reminder dialog, where "after 1 day 0 hours 30 minutes"
    and the third kind of alert are chosen and confirmed;
  - the article held beforehand gets a reminder "after 1 minute" with the small box, and the test
    waits until that box shows: the reminder has fired, the last change before the kill.

Then the program is killed with SIGKILL. The watch-list file (read with the program's own code)
holds the added article with its reminder, and the fired reminder is off. For the restart the file
gets one more article whose reminder is due: its box shows that the restarted program has checked its
reminders, and by then the reminder that fired before the kill must not have fired again.

Grid cells are found on the screen: the first row of a grid is its selected row, drawn in the
grid's selection colour, and the cells of that band give the rows' height and the columns' places.
"""
import os
import re
import shutil
import subprocess
import tempfile
import time

from kill_restart import (Failure, Start, XServer, program_arguments, program_environment, run, start_test_server,
                          stop_all)

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SEARCH_PASSPHRASE = '{5B2E9C41-0D7A-4F36-B8E1-27C4A90F6D3B}'
PRODUCT_PASSPHRASE = '{A39F0E62-71C4-4B8D-9E05-C6D21B7F4A80}'
EBAY_MARKETPLACE = '9000001'  # the eBay-type marketplace of the test parameter file
# Articles of the fake marketplace's catalogue (testsupport/data/catalogue.json).
ADDED = '900000000001'  # the only hit of "Canon"
FIRED = ('900000000004', 'Blitzgerät für Kamera')
CONTROL = ('900000000002', 'Ärmel-Tasche für Kamera')
# The selection colours of the auctions grid and of the watch grid.
AUCTIONS_SELECTION = (0xB6, 0xCA, 0xEA)
WATCH_SELECTION = (0xB0, 0xCA, 0xEA)
# The reminder dialog's controls at their places in its fixed-size window.
DIALOG_AFTER = (22, 22)
DIALOG_ALERT_TYPE = (250, 134)
DIALOG_OK = (241, 185)
# A start under AddressSanitizer on a busy machine is slow; this only bounds what hangs.
WAIT_S = 120


def wait_for(what, condition, limit=WAIT_S):
    """Polls the condition until it gives a true value, which it returns; fails after the limit."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure('%s: not within %d s' % (what, limit))
        time.sleep(0.1)


class Desktop:
    """Real key and mouse events, windows and screen contents on the test's X server."""

    def __init__(self, env):
        self.env = env

    def xdotool(self, *args):
        return subprocess.run(['xdotool', *args], env=self.env, capture_output=True, text=True, check=True).stdout

    def windows(self, title):
        """The visible windows whose title matches the expression."""
        found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', title], env=self.env,
                               capture_output=True, text=True)
        return found.stdout.split() if found.returncode == 0 else []

    def program_windows(self, pid):
        """The visible windows of the process, popup menus among them."""
        found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)], env=self.env,
                               capture_output=True, text=True)
        return found.stdout.split() if found.returncode == 0 else []

    def click(self, window, x, y):
        """A left click at the place inside the window."""
        self.xdotool('mousemove', '--window', window, str(x), str(y), 'click', '1')

    def keys(self, *keys):
        self.xdotool('key', '--delay', '30', *keys)

    def type(self, text):
        self.xdotool('type', '--delay', '30', text)

    def focus(self, window):
        self.xdotool('windowfocus', '--sync', window)

    def picture(self, window):
        """The window's contents as (width, height, RGB bytes)."""
        data = subprocess.run(['import', '-window', window, '-depth', '8', 'ppm:-'], env=self.env,
                              capture_output=True, check=True).stdout
        m = re.match(rb'P6\s+(\d+)\s+(\d+)\s+255\s', data)
        if not m:
            raise Failure('no picture of window %s' % window)
        return int(m.group(1)), int(m.group(2)), data[m.end():]


def selected_row(picture, colour):
    """The band of a grid's selected row: (top, bottom, cells), each cell (left, right), or None."""
    width, height, pixels = picture
    want = bytes(colour)

    def runs(y):
        cells = []
        x = 0
        row = pixels[y * width * 3:(y + 1) * width * 3]
        while x < width:
            if row[x * 3:x * 3 + 3] == want:
                start = x
                while x < width and row[x * 3:x * 3 + 3] == want:
                    x += 1
                if x - start >= 3:
                    cells.append((start, x - 1))
            else:
                x += 1
        return cells

    def at(x, y):
        return pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]

    for y in range(height):
        cells = runs(y)
        if sum(right - left + 1 for left, right in cells) >= width // 3:
            # Down to the grid line below, along the cells' left edges, which no text or icon reaches.
            bottom = y
            while bottom + 1 < height and all(at(left, bottom + 1) == want for left, _ in cells):
                bottom += 1
            return y, bottom, cells
    return None


def cell_is_drawn(picture, cell, row_top, row_bottom, background):
    """Whether the cell holds anything but its background (an icon, a text)."""
    width, _, pixels = picture
    left, right = cell
    for y in range(row_top + 1, row_bottom):
        for x in range(left + 1, right):
            if pixels[(y * width + x) * 3:(y * width + x) * 3 + 3] != background:
                return True
    return False


class Grid:
    """A result grid on the screen: its selected first row, rows one row height apart."""

    def __init__(self, desktop, window, colour, what):
        self.desktop = desktop
        self.window = window
        self.colour = colour
        band = wait_for('the %s with its selected first row' % what,
                        lambda: selected_row(desktop.picture(window), colour))
        self.top, self.bottom, self.cells = band
        # One pixel of grid line between rows.
        self.row_height = self.bottom - self.top + 2

    def cell_place(self, column, row):
        """The middle of the cell (column counted in the selected band, negative from its end; row from 1)."""
        left, right = self.cells[column]
        return (left + right) // 2, (self.top + self.bottom) // 2 + (row - 1) * self.row_height

    def cell_drawn(self, column, row):
        picture = self.desktop.picture(self.window)
        left, right = self.cells[column]
        top = self.top + (row - 1) * self.row_height
        background = bytes(self.colour) if row == 1 else b'\xff\xff\xff'
        return cell_is_drawn(picture, (left, right), top, top + self.bottom - self.top, background)


def watch_list(bin_dir, file_name):
    """The watch-list file as the program reads it:
    {article: (reminded, kind, minutes to the reminder, details fetched)}, in the list's order."""
    said = subprocess.run([os.path.join(bin_dir, 'zvwatchlist'), 'show', file_name], capture_output=True,
                          text=True)
    if said.returncode != 0:
        raise Failure('the watch-list file cannot be read: %s' % said.stderr.strip())
    entries = {}
    for line in said.stdout.splitlines():
        article, reminded, kind, minutes, updated = line.split()
        entries[article] = (reminded == '1', int(kind), float(minutes), updated == '1')
    return entries


def add_article(bin_dir, file_name, article, *reminder):
    """Puts the article on the list in the file, ending in ten hours, with the reminder (kind, minutes from now)."""
    subprocess.run([os.path.join(bin_dir, 'zvwatchlist'), 'add', file_name, article[0], EBAY_MARKETPLACE, article[1],
                    '600', *[str(v) for v in reminder]], check=True)


def expect_kept(entries, when):
    """The added article with the reminder set in the dialog, the fired reminder off."""
    if ADDED not in entries:
        raise Failure('%s: the added article is not on the list: %s' % (when, entries))
    reminded, kind, minutes, _ = entries[ADDED]
    # Set to 1 day 30 minutes from the moment of the dialog, a few minutes before this look at most.
    if not reminded or kind != 3 or not 1440 + 30 - 15 <= minutes <= 1440 + 30:
        raise Failure('%s: the added article\'s reminder is %s, not armed as set (kind 3, in 1 day 30 minutes)' % (
            when, entries[ADDED]))
    if FIRED[0] not in entries or entries[FIRED[0]][0]:
        raise Failure('%s: the reminder that fired is armed again or its article is gone: %s' % (when, entries))


def make_program_dir(bin_dir, app_dir, scratch, port, rewrite=lambda xml: xml):
    """The program with the shipped files, and product data and parameters of the fake marketplace
    (passed through rewrite, which may send some of its addresses elsewhere)."""
    os.mkdir(app_dir)
    for name in os.listdir(bin_dir):
        path = os.path.join(bin_dir, name)
        if name == 'bilder':
            shutil.copytree(path, os.path.join(app_dir, name))
        elif name in ('times.txt', 'remind.wav', 'hilfe.htm') or name.startswith('Categories'):
            shutil.copy(path, app_dir)
    # The program finds its files next to its own executable, whatever the link that started it.
    try:
        os.link(os.path.join(bin_dir, 'Zandrovik'), os.path.join(app_dir, 'Zandrovik'))
    except OSError:
        shutil.copy(os.path.join(bin_dir, 'Zandrovik'), app_dir)
    product = os.path.join(scratch, 'product.xml')
    with open(product, 'w', encoding='utf-8') as f:
        # No address leaves the machine: the update check and the product's pages get a closed port.
        f.write('<ZandrovikDat><URLs><ServerZandrovikDe>http://127.0.0.1:1/</ServerZandrovikDe>'
                '<URLUpdateFilesLinux>http://127.0.0.1:1/</URLUpdateFilesLinux></URLs>'
                '<API><APIActive>False</APIActive></API>'
                '<Trackers><Tracker id="%s">http://127.0.0.1:1/go?u=</Tracker></Trackers>'
                '<Application><MarketplaceIDs>%s;9000002</MarketplaceIDs>'
                '<PriceCompareIDs>9100001</PriceCompareIDs></Application></ZandrovikDat>' % (
                    EBAY_MARKETPLACE, EBAY_MARKETPLACE))
    params = os.path.join(scratch, 'params.xml')
    with open(os.path.join(SOURCE_DIR, 'testsupport', 'data', 'TestSearchRegExpressions.xml'), encoding='utf-8') as f:
        xml = rewrite(f.read().replace('@PORT@', port))
    with open(params, 'w', encoding='utf-8') as f:
        f.write(xml)
    zvpack = os.path.join(bin_dir, 'zvpack')
    subprocess.run([zvpack, 'pack', PRODUCT_PASSPHRASE, product, os.path.join(app_dir, 'Zandrovik.dat')], check=True)
    subprocess.run([zvpack, 'pack', SEARCH_PASSPHRASE, params, os.path.join(app_dir, 'SearchRegExpressions2.dat')],
                   check=True)


def set_reminder(desktop, dialog, fields, kind, what):
    """In the reminder dialog: "after" the fields' values (the enabled ones, in order), the kind of alert."""
    # Without a window manager the keys go where the input focus is, which is not moved to a new
    # window in time for keys sent at once.
    desktop.focus(dialog)
    desktop.click(dialog, *DIALOG_AFTER)
    # From the radio button the tab key goes through the enabled fields.
    for value in fields:
        desktop.keys('Tab', 'ctrl+a')
        desktop.type(str(value))
    # The list of alert kinds opens at the current one.
    desktop.click(dialog, *DIALOG_ALERT_TYPE)
    desktop.keys('Home', *['Down'] * (kind - 1), 'Return')
    desktop.click(dialog, *DIALOG_OK)
    wait_for('the reminder dialog of the %s to close' % what, lambda: not desktop.windows('^Auktion endet in '))


def first_run(desktop, start, bin_dir, list_file):
    """Search, add, set the reminder, let another reminder fire."""
    desktop.focus(start.window)
    desktop.type('Canon')
    desktop.keys('Return')
    auctions = Grid(desktop, start.window, AUCTIONS_SELECTION, 'auctions grid')
    wait_for('the found article in the auctions grid', lambda: auctions.cell_drawn(-1, 1))
    desktop.click(start.window, *auctions.cell_place(-1, 1))
    # Its details come from the marketplace and are saved: nothing is left to change the list
    # behind the test's back once they are in.
    entries = wait_for('the clicked article with its details on the watch list', lambda: (
        lambda e: ADDED in e and e[ADDED][3] and e)(watch_list(bin_dir, list_file)))
    rows = {article: row for row, article in enumerate(entries, 1)}

    # Adding an article brings up the watch page.
    watch = Grid(desktop, start.window, WATCH_SELECTION, 'watch grid')
    wait_for('the added article\'s row in the watch grid', lambda: watch.cell_drawn(-2, rows[ADDED]))
    desktop.click(start.window, *watch.cell_place(-2, rows[ADDED]))
    dialog = wait_for('the reminder dialog', lambda: desktop.windows('^Auktion endet in '))[0]
    set_reminder(desktop, dialog, (1, 0, 30), 3, 'added article')
    wait_for('the reminder in the watch-list file', lambda: watch_list(bin_dir, list_file)[ADDED][0])

    # Less than a day left: the day field is off.
    desktop.click(start.window, *watch.cell_place(-2, rows[FIRED[0]]))
    dialog = wait_for('the reminder dialog', lambda: desktop.windows('^Auktion endet in '))[0]
    set_reminder(desktop, dialog, (0, 1), 2, 'article held beforehand')
    # The box shows once the reminder has fired and has been saved as fired.
    wait_for('the box of the reminder set to a minute', lambda: desktop.windows('^' + FIRED[1] + '$'), 60 + WAIT_S)


def main():
    bin_dir = program_arguments()
    if bin_dir is None:
        return 2
    scratch = tempfile.mkdtemp(prefix='zvwatchkill-', dir=os.getcwd())
    market = None
    x_server = None
    running = []
    try:
        market, port = start_test_server('fake_marketplace.py')
        app_dir = os.path.join(scratch, 'app')
        make_program_dir(bin_dir, app_dir, scratch, port)
        program = os.path.join(app_dir, 'Zandrovik')
        home = os.path.join(scratch, 'home')
        data_dir = os.path.join(home, '.zandrovik')
        os.makedirs(data_dir)
        list_file = os.path.join(data_dir, 'Remindlist.xml')
        add_article(bin_dir, list_file, FIRED)

        x_server = XServer(scratch)
        env = program_environment(scratch, home, x_server)
        desktop = Desktop(env)
        # Started as the user does: an update check that fails stays in the log.
        first = Start(program, env, os.path.join(scratch, 'first.trace'), x_server, arguments=())
        running.append(first)
        first_run(desktop, first, bin_dir, list_file)
        first.kill()
        running.remove(first)
        expect_kept(watch_list(bin_dir, list_file), 'after kill -9')

        # Due a minute ago, with the small box.
        add_article(bin_dir, list_file, CONTROL, 2, -1)
        again = Start(program, env, os.path.join(scratch, 'again.trace'), x_server, arguments=())
        running.append(again)
        # The restarted program's reminder check has run once the control article's box shows; a
        # fired reminder armed again would have fired in that check or before it.
        wait_for('the box of the reminder due at the restart', lambda: desktop.windows('^' + CONTROL[1] + '$'))
        if desktop.windows('^' + FIRED[1] + '$'):
            raise Failure('the reminder that fired before the kill fired again after the restart')
        # The control's reminder was saved from the restarted program's own list as it fired.
        entries = wait_for('the control reminder off in the file', lambda: (
            lambda e: CONTROL[0] in e and not e[CONTROL[0]][0] and e)(watch_list(bin_dir, list_file)))
        expect_kept(entries, 'after the restart')
        again.kill()
        running.remove(again)
    except Failure as e:
        # What the screen showed is kept beside the test's working directory.
        if x_server is not None and x_server.process.poll() is None:
            shot = os.path.abspath('watch_kill_restart-failure.png')
            subprocess.run(['import', '-window', 'root', shot], env=dict(os.environ, DISPLAY=x_server.display),
                           capture_output=True)
            raise Failure('%s (the screen then: %s)' % (e, shot)) from None
        raise
    finally:
        stop_all(running, x_server)
        if market is not None:
            market.kill()
            market.wait()
        shutil.rmtree(scratch, ignore_errors=True)
    print('the added article, its reminder and the fired reminder survived kill -9')
    return 0


if __name__ == '__main__':
    run(main)
