"""What the fake HTTP servers of the tests share: where they listen, how the test program learns the
port, and their end together with that program."""
import os
import sys
import threading
import time
from http.server import ThreadingHTTPServer


def end_with_parent():
    """Ends the server when the test program that started it is gone, even one that died without stopping it."""
    parent = os.getppid()

    def watch():
        while os.getppid() == parent:
            time.sleep(0.2)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def serve(handler, **state):
    """Serves with the handler class on 127.0.0.1 and an ephemeral port, the state as attributes of the
    server; prints "PORT <n>" for the test program once it listens."""
    end_with_parent()
    server = ThreadingHTTPServer(('127.0.0.1', 0), handler)
    server.daemon_threads = True
    for name, value in state.items():
        setattr(server, name, value)
    sys.stdout.write('PORT %d\n' % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()
