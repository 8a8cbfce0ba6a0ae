#!/usr/bin/env python3
"""An HTTP proxy for the tests that only opens tunnels: it answers CONNECT host:port with 200 and then
relays bytes both ways until either side closes. Anything else gets 405.

Listens on 127.0.0.1 with an ephemeral port, prints "PORT <n>" first and then, for every request,
its first line ("CONNECT localhost:4711 HTTP/1.1"), and serves until it is killed.
"""
import socket
import sys
import threading


def relay(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    for s in (source, target):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(client):
    head = b''
    while b'\r\n\r\n' not in head:
        chunk = client.recv(1)
        if not chunk:
            client.close()
            return
        head += chunk
    line = head.split(b'\r\n', 1)[0].decode('latin-1')
    print(line, flush=True)
    parts = line.split(' ')
    if len(parts) != 3 or parts[0] != 'CONNECT':
        client.sendall(b'HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n')
        client.close()
        return
    host, _, port = parts[1].rpartition(':')
    try:
        upstream = socket.create_connection((host, int(port)), timeout=10)
        upstream.settimeout(None)
    except OSError:
        client.sendall(b'HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n')
        client.close()
        return
    client.sendall(b'HTTP/1.1 200 Connection established\r\n\r\n')
    threading.Thread(target=relay, args=(upstream, client), daemon=True).start()
    relay(client, upstream)


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('127.0.0.1', 0))
    listener.listen(8)
    print('PORT %d' % listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client,), daemon=True).start()


if __name__ == '__main__':
    sys.exit(main())
