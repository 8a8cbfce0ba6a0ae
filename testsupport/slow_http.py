#!/usr/bin/env python3
"""A server that answers slowly or too much, for the tests of aborted and limited downloads.

Prints "PORT <n>" once it listens, then one line "GOT <path>" per request it takes, so a test knows
that a request is in flight. Paths:
  /stall/...      nothing is answered until /release is asked for; then 404
  /drip/N         200 announcing N bytes, then 2 bytes a second
  /flood/N        200 with N bytes as fast as the client takes them, without announcing the size
  /release        ends every stall (200)
"""
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler

sys.path.insert(0, __import__('os').path.dirname(__file__))
from fake_http import serve  # noqa: E402

released = threading.Event()
out_lock = threading.Lock()


def report(line):
    with out_lock:
        sys.stdout.write(line + '\n')
        sys.stdout.flush()


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        path = self.path.split('?', 1)[0]
        try:
            if path == '/release':
                released.set()
                self.answer(200, b'released')
            else:
                report('GOT ' + self.path)
                if path.startswith('/stall/'):
                    released.wait()
                    self.answer(404, b'stalled')
                elif path.startswith('/drip/'):
                    self.drip(int(path.split('/')[2]))
                elif path.startswith('/flood/'):
                    self.flood(int(path.split('/')[2]))
                else:
                    self.answer(404, b'not here')
        except (BrokenPipeError, ConnectionResetError):
            pass

    # The API posts get the same answers.
    def do_POST(self):
        length = int(self.headers.get('Content-Length') or 0)
        if length:
            self.rfile.read(length)
        self.do_GET()

    def answer(self, status, body):
        self.send_response(status)
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Connection', 'close')
        self.end_headers()
        self.wfile.write(body)

    def drip(self, size):
        self.send_response(200)
        self.send_header('Content-Length', str(size))
        self.send_header('Connection', 'close')
        self.end_headers()
        self.wfile.flush()
        for _ in range(size // 2):
            self.wfile.write(b'ab')
            self.wfile.flush()
            time.sleep(1)

    def flood(self, size):
        self.send_response(200)
        self.send_header('Connection', 'close')
        self.end_headers()
        chunk = b'x' * 65536
        left = size
        while left > 0:
            n = min(left, len(chunk))
            self.wfile.write(chunk[:n])
            left -= n
        self.close_connection = True


serve(Handler)
