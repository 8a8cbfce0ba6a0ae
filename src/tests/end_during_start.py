#!/usr/bin/env python3
"""The real program asked to end with SIGTERM at any moment of its start ends, as on a normal end.

    end_during_start.py BIN_DIR

BIN_DIR is the build's program directory (the program, zvpack, zvwatchlist and the shipped files).
For each point of the start the program runs, on an X server of its own, from a program directory of
the test's own with a watch list that holds one article, and is told (ZV_START_PAUSE_POINTS) to
stop at that point as a step does that takes long on a busy machine, handling no events. Once it
says it has stopped there it gets SIGTERM. It must end by itself, with status 0, its lock file
removed and the watch list as it was, and pass none of the later steps of its load sequence (its
trace, ZV_START_TRACE, names them): a start that goes on loads its data and builds and shows its
main window after the request, which on a busy machine holds the end for seconds and shows a window
as if the request had been lost.
"""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from kill_restart import Failure, XServer, last_said, program_arguments, program_environment, run
from watch_kill_restart import add_article, make_program_dir, watch_list

# Points of the start, from before the event loop runs to the end of the load sequence.
POINTS = (
    'toolkit and display connected',
    'splash shown',
    'load sequence begins',
    'data directory made',
    'su front-end found',
    'Zandrovik.dat loaded',
    'parameter file loaded',
    'main window built',
    'main window shown',
    'update check started',
)
# Where the load sequence (data files, main window, update check) marks its steps; the splash and the
# event loop come up whenever the request arrived.
LOAD_STEPS = POINTS[POINTS.index('load sequence begins'):]
KEPT = ('900000000002', 'Ärmel-Tasche für Kamera')
# Under AddressSanitizer on a busy machine a start and an end each take some seconds; a lost request
# never ends the program.
PAUSE_LIMIT_S = 300
END_LIMIT_S = 60


def wait_for_pause(process, output, point):
    said = 'start paused at %s\n' % point
    deadline = time.monotonic() + PAUSE_LIMIT_S
    while True:
        with open(output, encoding='utf-8', errors='replace') as out:
            text = out.read()
        if said in text:
            return
        if process.poll() is not None:
            raise Failure('%s: the program ended (status %s) before it paused; it said:\n%s' % (
                point, process.returncode, text[-4000:]))
        if time.monotonic() > deadline:
            raise Failure('%s: the program did not pause there within %d s' % (point, PAUSE_LIMIT_S))
        time.sleep(0.05)


def end_at(point, bin_dir, app_dir, scratch, x_server):
    """Starts the program, ends it with SIGTERM at the point and checks what it left."""
    run_dir = tempfile.mkdtemp(prefix='run-', dir=scratch)
    home = os.path.join(run_dir, 'home')
    data_dir = os.path.join(home, '.zandrovik')
    os.makedirs(data_dir)
    list_file = os.path.join(data_dir, 'Remindlist.xml')
    add_article(bin_dir, list_file, KEPT)
    before = watch_list(bin_dir, list_file)
    env = program_environment(run_dir, home, x_server)
    env['ZV_START_PAUSE_POINTS'] = point
    env['ZV_START_TRACE'] = '1'
    output = os.path.join(run_dir, 'program.out')
    with open(output, 'wb') as out:
        process = subprocess.Popen([os.path.join(app_dir, 'Zandrovik'), '-user',
                                    'zv-kill-test-no-such-user'], env=env, stdout=out, stderr=subprocess.STDOUT)
    try:
        wait_for_pause(process, output, point)
        asked = time.monotonic()
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=END_LIMIT_S)
        except subprocess.TimeoutExpired:
            raise Failure('%s: the program was still running %d s after SIGTERM' % (point, END_LIMIT_S)) from None
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    if process.returncode != 0:
        said = last_said(output)
        raise Failure('%s: the program ended with status %s; it said:\n%s' % (point, process.returncode, said))
    if os.path.exists(os.path.join(data_dir, 'ZvMUTEX')):
        raise Failure('%s: the lock file is left behind' % point)
    after = watch_list(bin_dir, list_file)
    if list(after) != list(before) or [v[:2] for v in after.values()] != [v[:2] for v in before.values()]:
        raise Failure('%s: the watch list changed: %s, was %s' % (point, after, before))
    # The trace names each point as it is passed: the start must stop at the first place it can
    # after the request. Only what the trace shows after the pause counts: showing the splash may
    # let the toolkit run its timers, and so the load sequence, before the splash's own point.
    with open(output, encoding='utf-8', errors='replace') as out:
        lines = out.read().splitlines()
    after_pause = lines[lines.index('start paused at %s' % point) + 1:]
    passed = [m.group(1) for m in (re.match(r'start (.*?) +-?[0-9.]+ ms', line) for line in after_pause) if m]
    later = [p for p in POINTS[POINTS.index(point) + 1:] if p in passed and p in LOAD_STEPS]
    if later:
        raise Failure('%s: the start went on after SIGTERM, through %s' % (point, later))
    shutil.rmtree(run_dir, ignore_errors=True)
    return time.monotonic() - asked


def main():
    bin_dir = program_arguments(('Xvfb',))
    if bin_dir is None:
        return 2
    scratch = tempfile.mkdtemp(prefix='zvendstart-', dir=os.getcwd())
    x_server = None
    try:
        app_dir = os.path.join(scratch, 'app')
        # No server: nothing is searched, and the addresses are never asked.
        make_program_dir(bin_dir, app_dir, scratch, '1')
        x_server = XServer(scratch)
        for point in POINTS:
            took = end_at(point, bin_dir, app_dir, scratch, x_server)
            print('ended %.1f s after SIGTERM at "%s"' % (took, point))
    finally:
        if x_server is not None:
            x_server.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == '__main__':
    run(main)
