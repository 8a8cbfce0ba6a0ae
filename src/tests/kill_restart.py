#!/usr/bin/env python3
"""The real program, killed with SIGKILL and started again, on an X server of its own.

    kill_restart.py PROGRAM

Every start runs under strace, which records what the program does with its lock file ZvMUTEX in
the data directory: the first start in a fresh data directory and the start after a kill must each
take the lock at the first attempt (one open, one successful flock), with no retry and no wait for a
holder that is gone. The data directory lies in a scratch directory: the program is given a user
name no account has, so that it falls back to HOME, which points there.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WINDOW_TITLE = r'^Zandrovik [0-9.]+ Linux Edition$'
# Starting under AddressSanitizer on a busy machine is slow; this only bounds a hung start.
START_LIMIT_S = 300


class Failure(Exception):
    pass


class XServer:
    """Xvfb on a display nobody uses (it picks the number itself), its output kept for a failure message.

    It runs with -noreset: by default an X server resets when its last client leaves and drops every
    connection not yet through its setup at that moment. The waits below poll with short-lived
    xdotool clients, so a program connecting just as one of them left lost its connection
    ("could not connect to display") though the server was up and listening.
    """

    def __init__(self, scratch):
        self.log = os.path.join(scratch, 'xvfb.log')
        read_fd, write_fd = os.pipe()
        with open(self.log, 'wb') as log:
            self.process = subprocess.Popen(
                ['Xvfb', '-displayfd', str(write_fd), '-noreset', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                pass_fds=(write_fd,), stdout=log, stderr=subprocess.STDOUT, cwd=scratch)
        os.close(write_fd)
        with os.fdopen(read_fd) as r:
            number = r.readline().strip()
        if not number:
            self.process.wait(timeout=60)
            raise Failure('Xvfb did not start; %s' % self.state())
        self.display = ':' + number

    def state(self):
        """Whether the server still runs, and what it said."""
        status = self.process.poll()
        with open(self.log, encoding='utf-8', errors='replace') as log:
            said = log.read()[-4000:]
        return 'Xvfb %s; it said:\n%s' % ('is running' if status is None else 'ended with status %s' % status,
                                           said or '(nothing)')

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Start:
    """One run of the program under strace, up to its main window."""

    def __init__(self, program, env, trace, x_server, arguments=('-NoUpdatePrompt',), traced=True):
        """Without traced the program runs on its own (the leak check at its end does not work under
        strace), and tracer is the program itself."""
        self.trace = trace
        self.output = trace + '.out'
        command = [program, *arguments, '-user', 'zv-kill-test-no-such-user']
        if traced:
            command = ['strace', '-f', '-qq', '-e', 'trace=openat,flock', '-o', trace, '--', *command]
        with open(self.output, 'wb') as out:
            self.tracer = subprocess.Popen(command, env=env, stdout=out, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + START_LIMIT_S
        self.window = None
        while self.window is None:
            if self.tracer.poll() is not None:
                said = last_said(self.output)
                raise Failure('the program ended (status %s) before its main window showed; it said:\n%s\n%s' % (
                    self.tracer.returncode, said, x_server.state()))
            if time.monotonic() > deadline:
                self.tracer.kill()
                raise Failure('no main window within %d s; %s' % (START_LIMIT_S, x_server.state()))
            found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', WINDOW_TITLE], env=env,
                                   capture_output=True, text=True)
            if found.returncode == 0 and found.stdout.split():
                self.window = found.stdout.split()[0]
            else:
                time.sleep(0.05)
        self.pid = int(subprocess.run(['xdotool', 'getwindowpid', self.window], env=env, capture_output=True,
                                      text=True, check=True).stdout)

    def kill(self):
        os.kill(self.pid, signal.SIGKILL)
        self.tracer.wait(timeout=60)

    def lock_calls(self):
        """The program's openat and flock calls on its lock file, in order, as (call, result)."""
        calls = []
        lock_fds = set()
        for line in open(self.trace, encoding='utf-8', errors='replace'):
            m = re.match(r'\d+\s+openat\([^"]*"([^"]*)".*\)\s+= (-?\d+)', line)
            if m and m.group(1).endswith('/ZvMUTEX'):
                calls.append(('openat', int(m.group(2))))
                if int(m.group(2)) >= 0:
                    lock_fds.add(m.group(2))
                continue
            m = re.match(r'\d+\s+flock\((\d+), ([A-Z_|]+)\)\s+= (-?\d+)', line)
            if m and m.group(1) in lock_fds and 'LOCK_EX' in m.group(2):
                calls.append(('flock', int(m.group(3))))
        return calls


def last_said(output):
    """The end of what the program wrote to its output file, for a failure message."""
    with open(output, encoding='utf-8', errors='replace') as out:
        return out.read()[-4000:]


def program_environment(scratch, home, x_server):
    """The environment of a program run: the home directory given, the X server's display, a scratch TMPDIR."""
    env = dict(os.environ, HOME=home, DISPLAY=x_server.display, TMPDIR=scratch)
    env.pop('QT_QPA_PLATFORM', None)
    env.pop('QT_SCALE_FACTOR', None)
    # Qt's X11 connection gives strndup a length-bounded buffer without a terminating NUL, which
    # strict string checks take for an overflow; the unit tests keep those checks for this
    # program's own code.
    if 'ASAN_OPTIONS' in env:
        env['ASAN_OPTIONS'] = ':'.join(o for o in env['ASAN_OPTIONS'].split(':')
                                       if not o.startswith('strict_string_checks'))
    return env


def program_arguments(tools=('Xvfb', 'xdotool', 'strace', 'import')):
    """The build's program directory from the command line, once the tools the test needs are there;
    None when the command line is not as the test's usage says (which is then printed)."""
    if len(sys.argv) != 2:
        print(sys.modules['__main__'].__doc__, file=sys.stderr)
        return None
    for tool in tools:
        if shutil.which(tool) is None:
            raise Failure('%s is missing (scripts/install-deps.sh installs it)' % tool)
    return os.path.abspath(sys.argv[1])


def start_test_server(name):
    """One of testsupport's servers, started; returns (process, the port it listens on)."""
    source_dir = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    server = subprocess.Popen([sys.executable, os.path.join(source_dir, 'testsupport', name)],
                              stdout=subprocess.PIPE, text=True)
    return server, server.stdout.readline().split()[-1]


def stop_all(running, x_server):
    """Ends the starts still running (killing their tracers where the program is gone) and the X server."""
    for start in running:
        try:
            start.kill()
        except (ProcessLookupError, subprocess.TimeoutExpired):
            start.tracer.kill()
    if x_server is not None:
        x_server.stop()


def run(main):
    """Runs a test's main: a failure is told on standard error and ends the run with status 1."""
    try:
        sys.exit(main())
    except Failure as e:
        print('FAILED: %s' % e, file=sys.stderr)
        sys.exit(1)


def expect_lock_at_first_attempt(start, what):
    calls = start.lock_calls()
    if len(calls) != 2 or calls[0][0] != 'openat' or calls[0][1] < 0 or calls[1] != ('flock', 0):
        raise Failure('%s: the lock file was not taken at the first attempt; its calls: %s%s' % (
            what, calls[:10], ' ... (%d in all)' % len(calls) if len(calls) > 10 else ''))


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = os.path.abspath(sys.argv[1])
    for tool in ('Xvfb', 'xdotool', 'strace'):
        if shutil.which(tool) is None:
            raise Failure('%s is missing (scripts/install-deps.sh installs it)' % tool)
    scratch = tempfile.mkdtemp(prefix='zvkill-')
    x_server = None
    running = []
    try:
        x_server = XServer(scratch)
        home = os.path.join(scratch, 'home')
        os.mkdir(home)
        env = program_environment(scratch, home, x_server)
        data_dir = os.path.join(home, '.zandrovik')

        first = Start(program, env, os.path.join(scratch, 'first.trace'), x_server)
        running.append(first)
        expect_lock_at_first_attempt(first, 'first start in a fresh data directory')
        first.kill()
        running.remove(first)
        if not os.path.exists(os.path.join(data_dir, 'ZvMUTEX')):
            raise Failure('the killed program left no lock file behind: the case under test did not arise')

        again = Start(program, env, os.path.join(scratch, 'again.trace'), x_server)
        running.append(again)
        expect_lock_at_first_attempt(again, 'start after kill -9')
        again.kill()
        running.remove(again)
    finally:
        stop_all(running, x_server)
        shutil.rmtree(scratch, ignore_errors=True)
    print('the first start and the start after kill -9 each took the lock at the first attempt')
    return 0


if __name__ == '__main__':
    run(main)
