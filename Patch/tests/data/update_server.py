#!/usr/bin/env python3
"""Fake update server for the update-client tests.

Serves the files of ROOT (the first argument) under /Linux/ZvLinux10/ on 127.0.0.1 with an
ephemeral port, which it prints as the first line on stdout. Files are read at request time, so a
test may change them between requests. Other paths:
  /hits/NAME    200, the body is how many GETs /Linux/ZvLinux10/NAME got so far
  /Linux/ZvLinux10/stall-NAME  announces the whole file but sends only its first half, then
                              stalls for a minute (a server that hangs in the middle of a file)
Any other path, and a missing file, answers 404.
With "--tls CERT KEY" after ROOT it speaks HTTPS with that certificate.
"""
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PREFIX = "/Linux/ZvLinux10/"
root = sys.argv[1]
hits = {}
lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def answer(self, status, body=b""):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        if path.startswith("/hits/"):
            with lock:
                return self.answer(200, str(hits.get(path[len("/hits/"):], 0)).encode())
        if not path.startswith(PREFIX):
            return self.answer(404, b"not here")
        name = path[len(PREFIX):]
        with lock:
            hits[name] = hits.get(name, 0) + 1
        full = os.path.realpath(os.path.join(root, name))
        if not full.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(full):
            return self.answer(404, b"not here")
        with open(full, "rb") as f:
            data = f.read()
        if name.startswith("stall-"):
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            time.sleep(60)
            return
        self.answer(200, data)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
if len(sys.argv) > 4 and sys.argv[2] == "--tls":
    import ssl
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[3], sys.argv[4])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
