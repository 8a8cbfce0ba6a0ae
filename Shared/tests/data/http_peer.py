#!/usr/bin/env python3
"""HTTP peer for the download tests.

Listens on 127.0.0.1 on an ephemeral port and prints that port as the first line on stdout.
Paths:
  /ok                 200 with a short text body
  /created            201
  /nocontent          204
  /missing            404
  /error              500
  /status/N           answers status N with an empty body
  /redirect/N         302 to /redirect/N-1; /redirect/0 answers like /ok
  /cookie-set         sets a cookie and redirects to /cookie-check
  /cookie-check       200 "cookie" when the cookie came back, else 403
  /headers            200, the body lists the request headers
  /big/N              200 with N bytes of 'x' and a Content-Length
  /count/PATH         200, the body is how many requests PATH got so far
  /cut                200 announcing 1000 bytes, then 10 bytes and the connection closes
  /stall              200 announcing 1000 bytes, then 10 bytes and ten seconds of silence
With --proxy USER:PASS it acts as a forward proxy instead that demands basic authentication
(407 without it) and answers every proxied GET with 200 "via proxy <url>".
"""
import base64
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

hits = {}
lock = threading.Lock()
proxy_credentials = None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status not in (204, 304) and body:
            self.wfile.write(body)

    def do_GET(self):
        if proxy_credentials is not None:
            return self.proxy_get()
        path = self.path
        with lock:
            hits[path] = hits.get(path, 0) + 1
        if path == "/ok":
            return self.answer(200, b"Hallo Welt")
        if path == "/created":
            return self.answer(201, b"created")
        if path == "/nocontent":
            return self.answer(204)
        if path == "/missing":
            return self.answer(404, b"not here")
        if path == "/error":
            return self.answer(500, b"broken")
        if path.startswith("/status/"):
            return self.answer(int(path[len("/status/"):]))
        if path.startswith("/redirect/"):
            n = int(path[len("/redirect/"):])
            if n == 0:
                return self.answer(200, b"Hallo Welt")
            return self.answer(302, b"", [("Location", "/redirect/%d" % (n - 1))])
        if path == "/cookie-set":
            return self.answer(302, b"", [("Set-Cookie", "session=abc; Path=/"), ("Location", "/cookie-check")])
        if path == "/cookie-check":
            if "session=abc" in (self.headers.get("Cookie") or ""):
                return self.answer(200, b"cookie")
            return self.answer(403, b"no cookie")
        if path == "/headers":
            text = "".join("%s: %s\n" % (k, v) for k, v in self.headers.items())
            return self.answer(200, text.encode())
        if path.startswith("/big/"):
            return self.answer(200, b"x" * int(path[len("/big/"):]))
        if path in ("/cut", "/stall"):
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            if path == "/stall":
                time.sleep(10)
            self.close_connection = True
            return
        if path.startswith("/count/"):
            with lock:
                n = hits.get("/" + path[len("/count/"):], 0)
            return self.answer(200, str(n).encode())
        return self.answer(404, b"unknown")

    def proxy_get(self):
        auth = self.headers.get("Proxy-Authorization") or ""
        expected = "Basic " + base64.b64encode(proxy_credentials.encode()).decode()
        if auth != expected:
            return self.answer(407, b"auth", [("Proxy-Authenticate", 'Basic realm="peer"')])
        return self.answer(200, ("via proxy " + self.path).encode())


def main():
    global proxy_credentials
    if len(sys.argv) == 3 and sys.argv[1] == "--proxy":
        proxy_credentials = sys.argv[2]
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
