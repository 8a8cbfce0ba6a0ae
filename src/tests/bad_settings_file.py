#!/usr/bin/env python3
"""A settings file the real program cannot read costs the user no file.

    bad_settings_file.py BIN_DIR

BIN_DIR is the build's program directory (the program, zvpack, zvwatchlist and the shipped files).
The program runs from a program directory of the test's own, on an X server of its own, with a data
directory that holds search-word lists, a watch list and a settings file whose maximum for the lists
is the user's own 100. For each kind of settings file it starts, the message that names the file set
aside is answered, a search word is typed and searched for (at testsupport/fake_marketplace.py), and
the program is ended with "Beenden". In every case the watch list keeps its article and reminder
(the program may save the article's details it fetched meanwhile), and:

  - a file of an 8-bit editor (Latin-1) is the user's settings: nothing is set aside, the search
    word joins the list, and the file is saved as UTF-8 with its umlauts;
  - random bytes, UTF-16 without a byte order mark, a directory and a file over 256 KB are set aside
    as "Preferences.ini.defekt" with every byte, and the search-word lists stay as they were on disk:
    the defaults that stand in for the file (a maximum of 0) empty nothing.
    Started once more with the same kind of file, the program sets that one aside under the next
    name, and the first copy stays as it is.
"""
import os
import shutil
import subprocess
import tempfile
import time

from kill_restart import Failure, XServer, last_said, program_arguments, program_environment, run, start_test_server
from watch_kill_restart import Desktop, add_article, make_program_dir, wait_for, watch_list

MAIN_WINDOW = r'^Zandrovik [0-9.]+ Linux Edition$'
MESSAGE = r'^Zandrovik$'
# The "Datei" menu's title in the menu bar; "Beenden" is its last item.
FILE_MENU = (20, 10)
KEPT = ('900000000002', 'Ärmel-Tasche für Kamera')
KEYWORDS = 'kamera=46000\n'.encode()
EXCLUDED = 'defekt=46000\n'.encode()
SETTINGS = '[ZvOptions]\nSearchListMaxCount=100\nSearchListExcludeMaxCount=100\n'
LATIN1 = (SETTINGS + 'WavePath=/home/jürgen/glöckchen.wav\n').encode('latin-1')
# Under AddressSanitizer on a busy machine a start and an end take some seconds; this only bounds a hang.
LIMIT_S = 300

# name: (how the file is made, whether it is set aside)
KINDS = {
    'Latin-1': (lambda path: write(path, LATIN1), False),
    'random bytes': (lambda path: write(path, bytes([0x8f, 0x13, 0xfe, 0x00, 0x42, 0xc7, 0x99, 0x01]) + LATIN1), True),
    'UTF-16 without byte order mark': (lambda path: write(path, SETTINGS.encode('utf-16-le')), True),
    'directory': (lambda path: (os.mkdir(path), write(os.path.join(path, 'inside'), LATIN1)), True),
    'over 256 KB': (lambda path: write(path, SETTINGS.encode() + b';' * (256 * 1024)), True),
}


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def snapshot(path):
    """The bytes of a file, or of each file in a directory; None when there is nothing."""
    if os.path.isdir(path):
        return {name: snapshot(os.path.join(path, name)) for name in sorted(os.listdir(path))}
    if os.path.exists(path):
        with open(path, 'rb') as f:
            return f.read()
    return None


def run_program(desktop, program, env, output, answer_message):
    """Starts the program, answers the message about the settings file when one is expected, searches
    for a word and ends the program with "Beenden"."""
    with open(output, 'wb') as out:
        process = subprocess.Popen([program, '-user', 'zv-kill-test-no-such-user'], env=env,
                                   stdout=out, stderr=subprocess.STDOUT)
    try:
        def shown(title):
            if process.poll() is not None:
                said = last_said(output)
                raise Failure('the program ended (status %s) before it showed "%s"; it said:\n%s' % (
                    process.returncode, title, said))
            return desktop.windows(title)

        # The splash screen and the message share the title. Return answers the message and does
        # nothing to the splash; without a window manager the focus is put on each by hand.
        seen = set()

        def answered_and_main_window():
            found = shown(MAIN_WINDOW)
            if found:
                return found
            if answer_message:
                for box in desktop.windows(MESSAGE):
                    seen.add(box)
                    subprocess.run(['xdotool', 'windowfocus', '--sync', box, 'key', 'Return'], env=desktop.env,
                                   capture_output=True)
            time.sleep(0.2)
            return None

        window = wait_for('the main window', answered_and_main_window, LIMIT_S)[0]
        if answer_message and len(seen) < 2:
            raise Failure('no message about the settings file showed beside the splash screen')
        desktop.focus(window)
        desktop.type('tasche')
        desktop.keys('Return')
        # The word is in the list as the search starts; the search may still run at the end.
        time.sleep(1)
        pid = int(desktop.xdotool('getwindowpid', window))
        before = set(desktop.program_windows(pid))
        desktop.click(window, *FILE_MENU)
        try:
            wait_for('the open "Datei" menu', lambda: set(desktop.program_windows(pid)) - before, 15)
        except Failure:
            subprocess.run(['import', '-window', 'root', '/tmp/zvbad.png'], env=desktop.env)
            raise
        desktop.keys('Up', 'Return')
        process.wait(timeout=LIMIT_S)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    if process.returncode != 0:
        said = last_said(output)
        raise Failure('the program ended with status %s; it said:\n%s' % (process.returncode, said))


def check_kind(kind, bin_dir, program, scratch, x_server):
    make, set_aside = KINDS[kind]
    run_dir = tempfile.mkdtemp(prefix='run-', dir=scratch)
    home = os.path.join(run_dir, 'home')
    data_dir = os.path.join(home, '.zandrovik')
    os.makedirs(data_dir)
    settings = os.path.join(data_dir, 'Preferences.ini')
    keywords = os.path.join(data_dir, 'Searchexpr.txt')
    excluded = os.path.join(data_dir, 'SearchExcludeExpr.txt')
    watch = os.path.join(data_dir, 'Remindlist.xml')
    write(keywords, KEYWORDS)
    write(excluded, EXCLUDED)
    add_article(bin_dir, watch, KEPT)

    def watched():
        """The watched articles with their reminders: the program may fetch an article's details and
        save them, which is no loss."""
        return [(article, v[:2]) for article, v in watch_list(bin_dir, watch).items()]

    watched_before = watched()
    make(settings)
    bad = snapshot(settings)
    desktop = Desktop(program_environment(run_dir, home, x_server))

    run_program(desktop, program, desktop.env, os.path.join(run_dir, 'first.out'), set_aside)
    if watched() != watched_before:
        raise Failure('%s: the watch list changed: %s, was %s' % (kind, watched(), watched_before))
    if not set_aside:
        if os.path.exists(settings + '.defekt'):
            raise Failure('%s: the settings file was set aside' % kind)
        # The program adds what it found for itself (the su front-end) after what it read.
        if not snapshot(settings).startswith(LATIN1.decode('latin-1').encode()):
            raise Failure('%s: the settings file was not saved as it was read, in UTF-8: %r' % (
                kind, snapshot(settings)))
        if not snapshot(keywords).startswith(b'tasche=') or b'kamera=' not in snapshot(keywords):
            raise Failure('%s: the search word did not join the list of the settings\' maximum: %r' % (
                kind, snapshot(keywords)))
        return
    if snapshot(settings + '.defekt') != bad:
        raise Failure('%s: the file set aside is not the file as it was' % kind)
    for path, was in ((keywords, KEYWORDS), (excluded, EXCLUDED)):
        if snapshot(path) != was:
            raise Failure('%s: %s was rewritten from the defaults: %r' % (kind, os.path.basename(path), snapshot(path)))

    # Once more with the same kind of file: the copy set aside before stays.
    shutil.rmtree(settings) if os.path.isdir(settings) else os.remove(settings)
    make(settings)
    run_program(desktop, program, desktop.env, os.path.join(run_dir, 'again.out'), True)
    if snapshot(settings + '.defekt') != bad or snapshot(settings + '.defekt1') != bad:
        raise Failure('%s: a file set aside was replaced, or the second one not kept' % kind)
    for path, was in ((keywords, KEYWORDS), (excluded, EXCLUDED)):
        if snapshot(path) != was:
            raise Failure('%s: %s was rewritten at the second start' % (kind, os.path.basename(path)))
    if watched() != watched_before:
        raise Failure('%s: the watch list changed at the second start: %s' % (kind, watched()))
    shutil.rmtree(run_dir, ignore_errors=True)


def main():
    bin_dir = program_arguments(('Xvfb', 'xdotool'))
    if bin_dir is None:
        return 2
    scratch = tempfile.mkdtemp(prefix='zvbadsettings-', dir=os.getcwd())
    market = None
    x_server = None
    try:
        market, port = start_test_server('fake_marketplace.py')
        app_dir = os.path.join(scratch, 'app')
        make_program_dir(bin_dir, app_dir, scratch, port)
        x_server = XServer(scratch)
        for kind in KINDS:
            check_kind(kind, bin_dir, os.path.join(app_dir, 'Zandrovik'), scratch, x_server)
            print('%s: no file lost' % kind, flush=True)
    finally:
        if x_server is not None:
            x_server.stop()
        if market is not None:
            market.kill()
            market.wait()
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == '__main__':
    run(main)
