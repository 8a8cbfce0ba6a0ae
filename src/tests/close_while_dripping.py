#!/usr/bin/env python3
"""The real program ends at once when it is closed during a search while one of the hosts it asks
sends 2 bytes a second.

    close_while_dripping.py BIN_DIR HOST

BIN_DIR is the build's program directory (the program, zvpack and the shipped files). HOST names the
host that drips: "result-page" (the eBay-type marketplace's result pages) or "price-comparison" (the
price-comparison service that a search asks beside its result pages). The program runs from a
program directory of the test's own whose addresses point at a server that answers everything else
at once with 404 and, for the dripping host, announces a large page and then sends two bytes a
second (testsupport/slow_http.py), on an X server of its own. With real key and mouse events a
search is started; once the server has the dripping host's request, "Beenden" is chosen in the
"Datei" menu, and the process must be gone long before the request's own deadline would have ended
it.
"""
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from kill_restart import (Failure, Start, XServer, last_said, program_arguments, program_environment, run,
                          start_test_server, stop_all)
from watch_kill_restart import Desktop, make_program_dir, wait_for

# The page the dripping host is asked for: announced at 10 MB (under the size limit of a page), sent at 2 bytes a second. Its
# request would otherwise go on until the download's overall deadline, two minutes.
DRIP_PATH = '/drip/10000000'
# What each host's addresses start with in the marketplace parameters, after the server's address.
HOSTS = {
    'result-page': '/ebay/search',
    'price-comparison': '/pc',
}
# A close that gives up the request takes well under a second; AddressSanitizer's exit and a busy
# machine take their share, and a process still waiting for the page is far beyond this.
END_LIMIT_S = 30
# The "Datei" menu's title in the menu bar, and "Beenden", its last item.
FILE_MENU = (20, 10)


def main():
    host = sys.argv.pop(2) if len(sys.argv) == 3 else None
    if host is not None and host not in HOSTS:
        print(__doc__, file=sys.stderr)
        return 2
    bin_dir = program_arguments(('Xvfb', 'xdotool'))
    if bin_dir is None or host is None:
        if bin_dir is not None:
            print(__doc__, file=sys.stderr)
        return 2
    scratch = tempfile.mkdtemp(prefix='zvclose-', dir=os.getcwd())
    server = None
    x_server = None
    running = []
    try:
        server, port = start_test_server('slow_http.py')
        requests = queue.Queue()
        threading.Thread(target=lambda: [requests.put(line.strip()) for line in server.stdout], daemon=True).start()
        app_dir = os.path.join(scratch, 'app')
        make_program_dir(bin_dir, app_dir, scratch, port,
                         lambda xml: xml.replace('127.0.0.1:%s%s' % (port, HOSTS[host]), '127.0.0.1:%s%s' % (port, DRIP_PATH)))
        home = os.path.join(scratch, 'home')
        os.mkdir(home)
        x_server = XServer(scratch)
        env = program_environment(scratch, home, x_server)
        desktop = Desktop(env)
        start = Start(os.path.join(app_dir, 'Zandrovik'), env, os.path.join(scratch, 'close.trace'), x_server,
                      arguments=(), traced=False)
        running.append(start)

        desktop.focus(start.window)
        desktop.type('Canon')
        desktop.keys('Return')
        deadline = time.monotonic() + 120
        while True:
            try:
                got = requests.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                raise Failure('the search did not reach the dripping %s host within 120 s' % host) from None
            if got.startswith('GOT ' + DRIP_PATH):
                break

        # Give the download a moment to be under way, its first bytes in.
        time.sleep(2)
        shown = set(desktop.program_windows(start.pid))
        desktop.click(start.window, *FILE_MENU)
        wait_for('the open "Datei" menu', lambda: set(desktop.program_windows(start.pid)) - shown)
        desktop.keys('Up', 'Return')
        asked = time.monotonic()
        try:
            start.tracer.wait(timeout=END_LIMIT_S)
        except subprocess.TimeoutExpired:
            raise Failure('the program was still running %d s after "Beenden" while the %s host dripped' %
                          (END_LIMIT_S, host)) from None
        took = time.monotonic() - asked
        running.remove(start)
        if start.tracer.returncode != 0:
            said = last_said(start.output)
            raise Failure('the program ended with status %s; it said:\n%s' % (start.tracer.returncode, said))
    finally:
        stop_all(running, x_server)
        if server is not None:
            server.kill()
            server.wait()
        shutil.rmtree(scratch, ignore_errors=True)
    print('the program ended %.1f s after "Beenden" while the %s host dripped' % (took, host))
    return 0


if __name__ == '__main__':
    run(main)
