#!/usr/bin/env python3
"""A watch list the real program cannot read costs the user nothing: it is set aside, the user is told,
and nothing the program saves afterwards replaces it.

    watch_unreadable.py BIN_DIR

BIN_DIR is the build's program directory (the program, zvpack, zvwatchlist and the shipped files).
For each kind of bad watch-list file (more articles than the list holds, longer than the largest list,
a tag that never closes, a directory, random bytes) the program starts on an X server of its own
with that file as its Remindlist.xml, beside a settings file and a search history. The notice about
the file must show at the start; it is confirmed. Then a search for "Canon" finds an article of the
fake marketplace (testsupport/fake_marketplace.py), a click in its watch column puts it on the list,
and the program is ended with "Beenden". Afterwards the bad file's bytes (a directory's contents) lie
unchanged under Remindlist.xml.defekt, Remindlist.xml holds the added article, and the settings file
and the search history still hold every line they held (the history gains the search word).
"""
import hashlib
import os
import random
import shutil
import subprocess
import tempfile

from kill_restart import Failure, Start, XServer, last_said, program_arguments, program_environment, run, stop_all
from kill_restart import start_test_server
from watch_kill_restart import (ADDED, AUCTIONS_SELECTION, Desktop, Grid, make_program_dir, wait_for, watch_list)

# The limit of the watch-list reader: 10,000 articles of at most 8 KiB, and 1 KiB for the frame.
LARGEST_LIST_BYTES = 10000 * 8 * 1024 + 1024
FILE_MENU = (20, 10)
END_LIMIT_S = 120
NOTICE_TITLE = '^Zandrovik$'
# The history keeps 20 words (none is the default), each with the time it was searched for.
SETTINGS = '[ZvOptions]\nShowRemainingTime=1\nRemindIgnoreFinished=1\nSearchListMaxCount=20\n'
HISTORY = 'Nikon=46000.5\nLeica=46001.25\n'


def too_many_articles(path):
    with open(path, 'w', encoding='utf-8') as f:
        f.write('<Reminder>')
        for i in range(10001):
            f.write('<Auction><ArticleNumber>%d</ArticleNumber></Auction>' % i)
        f.write('</Reminder>')


def too_long(path):
    with open(path, 'w', encoding='utf-8') as f:
        f.write('<Reminder>')
    os.truncate(path, LARGEST_LIST_BYTES + 1)


def unclosed_tag(path):
    with open(path, 'w', encoding='utf-8') as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Reminder>\n<Auction ArticleID="1">\n<Descr')


def directory(path):
    os.mkdir(path)
    with open(os.path.join(path, 'inhalt.txt'), 'w', encoding='utf-8') as f:
        f.write('bleibt')


def random_bytes(path):
    with open(path, 'wb') as f:
        f.write(random.Random(7).randbytes(4096))


KINDS = [
    ('more articles than the list holds', too_many_articles),
    ('longer than the largest list', too_long),
    ('a tag that never closes', unclosed_tag),
    ('a directory', directory),
    ('random bytes', random_bytes),
]


def fingerprint(path):
    """What must survive: a file's digest and size, or a directory's entries with their digests."""
    if os.path.isdir(path):
        return {name: fingerprint(os.path.join(path, name)) for name in sorted(os.listdir(path))}
    digest = hashlib.sha256()
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(1 << 20), b''):
            digest.update(block)
    return os.path.getsize(path), digest.hexdigest()


def lines(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read().splitlines()


def one_kind(bin_dir, program, scratch, x_server, what, make):
    home = os.path.join(scratch, 'home-' + what.replace(' ', '-'))
    data_dir = os.path.join(home, '.zandrovik')
    os.makedirs(data_dir)
    list_file = os.path.join(data_dir, 'Remindlist.xml')
    settings = os.path.join(data_dir, 'Preferences.ini')
    history = os.path.join(data_dir, 'Searchexpr.txt')
    with open(settings, 'w', encoding='utf-8') as f:
        f.write(SETTINGS)
    with open(history, 'w', encoding='utf-8') as f:
        f.write(HISTORY)
    make(list_file)
    before = fingerprint(list_file)

    env = program_environment(scratch, home, x_server)
    desktop = Desktop(env)
    # Started as the user does: an update check that fails stays in the log.
    start = Start(program, env, os.path.join(scratch, 'trace'), x_server, arguments=(),
                  traced=False)
    running = [start]
    try:
        # The splash bears the program's name too, and stays while the notice holds up the start: the
        # notice is the second window of that name. Once it is confirmed, the start ends and the splash goes.
        wait_for('the notice about the watch list', lambda: len(desktop.windows(NOTICE_TITLE)) >= 2)
        for window in desktop.windows(NOTICE_TITLE):
            desktop.focus(window)
            desktop.keys('Return')
        wait_for('the notice to close', lambda: not desktop.windows(NOTICE_TITLE))
        if not os.path.lexists(list_file + '.defekt'):
            raise Failure('the unreadable list was not set aside under Remindlist.xml.defekt')

        desktop.focus(start.window)
        desktop.type('Canon')
        desktop.keys('Return')
        auctions = Grid(desktop, start.window, AUCTIONS_SELECTION, 'auctions grid')
        wait_for('the found article in the auctions grid', lambda: auctions.cell_drawn(-1, 1))
        desktop.click(start.window, *auctions.cell_place(-1, 1))
        wait_for('the clicked article with its details on the watch list', lambda: (
            lambda e: ADDED in e and e[ADDED][3])(watch_list(bin_dir, list_file) if os.path.isfile(list_file) else {}))

        shown = set(desktop.program_windows(start.pid))
        desktop.focus(start.window)
        desktop.click(start.window, *FILE_MENU)
        wait_for('the open "Datei" menu', lambda: set(desktop.program_windows(start.pid)) - shown)
        desktop.keys('Up', 'Return')
        try:
            start.tracer.wait(timeout=END_LIMIT_S)
        except subprocess.TimeoutExpired:
            raise Failure('the program was still running %d s after "Beenden"' % END_LIMIT_S) from None
        running.remove(start)
        if start.tracer.returncode != 0:
            said = last_said(start.output)
            raise Failure('the program ended with status %s; it said:\n%s' % (start.tracer.returncode, said))
    finally:
        stop_all(running, None)

    if fingerprint(list_file + '.defekt') != before:
        raise Failure('the file set aside is not the unreadable list as it was')
    entries = watch_list(bin_dir, list_file)
    if list(entries) != [ADDED]:
        raise Failure('the new list holds %s, not the added article alone' % list(entries))
    for name, old in ((settings, SETTINGS), (history, HISTORY)):
        missing = [line for line in old.splitlines() if line not in lines(name)]
        if missing:
            raise Failure('%s lost %s' % (os.path.basename(name), missing))
    shutil.rmtree(home, ignore_errors=True)


def main():
    bin_dir = program_arguments(tools=('Xvfb', 'xdotool', 'import'))
    if bin_dir is None:
        return 2
    scratch = tempfile.mkdtemp(prefix='zvwatchbad-', dir=os.getcwd())
    market = None
    x_server = None
    try:
        market, port = start_test_server('fake_marketplace.py')
        app_dir = os.path.join(scratch, 'app')
        make_program_dir(bin_dir, app_dir, scratch, port)
        program = os.path.join(app_dir, 'Zandrovik')
        x_server = XServer(scratch)
        for what, make in KINDS:
            try:
                one_kind(bin_dir, program, scratch, x_server, what, make)
            except Failure as e:
                shot = os.path.abspath('watch_unreadable-failure.png')
                subprocess.run(['import', '-window', 'root', shot], env=dict(os.environ, DISPLAY=x_server.display),
                               capture_output=True)
                raise Failure('%s: %s (the screen then: %s)' % (what, e, shot)) from None
            print('%s: set aside, told, and kept through an add and "Beenden"' % what)
    finally:
        stop_all([], x_server)
        if market is not None:
            market.kill()
            market.wait()
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == '__main__':
    run(main)
