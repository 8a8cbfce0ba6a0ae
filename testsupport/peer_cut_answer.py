#!/usr/bin/env python3
"""An HTTPS server whose answers run until the connection closes (no Content-Length), for the tests of
answers that end without the server's close_notify.

Usage: peer_cut_answer.py CERT.pem KEY.pem MODE
  MODE  whole: the answer (a status line, headers and 1043 bytes of body) in full, then close_notify
        cut:   the head and the first 500 bytes of the body in one record, then the connection closes
               without close_notify
Listens on 127.0.0.1 with an ephemeral port, prints "PORT <n>" and serves connections one after another
until killed.
"""
import socket
import sys

import fake_http
import peer_tls

BODY = b'<?xml version="1.0"?><GetItemResponse>' + b'x' * 987 + b'</GetItemResponse>'
HEAD = b'HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n'


def read_request(conn):
    data = b''
    while b'\r\n\r\n' not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return
        data += chunk
    head, _, body = data.partition(b'\r\n\r\n')
    length = 0
    for line in head.split(b'\r\n'):
        name, _, value = line.partition(b':')
        if name.strip().lower() == b'content-length':
            length = int(value.strip())
    while len(body) < length:
        chunk = conn.recv(4096)
        if not chunk:
            return
        body += chunk


def main():
    assert len(BODY) == 1043
    fake_http.end_with_parent()
    cert, key, mode = sys.argv[1:4]
    context = peer_tls.server_context(cert, key)
    listener = socket.socket()
    listener.bind(('127.0.0.1', 0))
    listener.listen(4)
    print('PORT %d' % listener.getsockname()[1], flush=True)
    while True:
        raw, _ = listener.accept()
        conn = raw
        try:
            conn = context.wrap_socket(raw, server_side=True)
            read_request(conn)
            if mode == 'whole':
                conn.sendall(HEAD + BODY)
                conn.unwrap()
            else:
                conn.sendall(HEAD + BODY[:500])
                # Shutting the socket down drops the TLS layer without a close_notify.
                conn.shutdown(socket.SHUT_RDWR)
        except (OSError, ValueError):
            pass
        finally:
            conn.close()


if __name__ == '__main__':
    main()
