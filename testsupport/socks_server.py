#!/usr/bin/env python3
"""A SOCKS server for the tests: SOCKS 4 and 4a, and SOCKS 5 (RFC 1928) with the CONNECT command, no
authentication or user name and password (RFC 1929). It relays each connection it grants.

Usage: socks_server.py [USER PASSWORD]
  With USER and PASSWORD, SOCKS 5 clients must authenticate with them and SOCKS 4 clients must send
  USER as their user id.
Listens on 127.0.0.1 with an ephemeral port and prints "PORT <n>" first; then one line per request:
  "SOCKS4 <address> <port> <user id>", "SOCKS4A <host> <port> <user id>", "SOCKS5 <host> <port>"
or "REFUSED <reason>".
"""
import select
import socket
import struct
import sys
import threading

credentials = None
print_lock = threading.Lock()


def report(line):
    with print_lock:
        print(line, flush=True)


def read_exact(conn, n):
    data = b''
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise ConnectionError('client went')
        data += chunk
    return data


def read_zero_terminated(conn):
    data = b''
    while True:
        byte = read_exact(conn, 1)
        if byte == b'\0':
            return data
        data += byte


def relay(a, b):
    sockets = [a, b]
    try:
        while True:
            readable, _, _ = select.select(sockets, [], [], 60)
            if not readable:
                return
            for s in readable:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        pass


def socks4(conn):
    command, port = struct.unpack('>BH', read_exact(conn, 3))
    address = read_exact(conn, 4)
    user = read_zero_terminated(conn).decode('latin-1')
    if address[:3] == b'\0\0\0' and address[3] != 0:
        host = read_zero_terminated(conn).decode('latin-1')
        report('SOCKS4A %s %d %s' % (host, port, user))
    else:
        host = socket.inet_ntoa(address)
        report('SOCKS4 %s %d %s' % (host, port, user))
    if command != 1 or (credentials and user != credentials[0]):
        conn.sendall(b'\0\x5b' + bytes(6))
        return None
    try:
        target = socket.create_connection((host, port), timeout=10)
    except OSError:
        conn.sendall(b'\0\x5b' + bytes(6))
        return None
    conn.sendall(b'\0\x5a' + bytes(6))
    return target


def socks5(conn):
    methods = read_exact(conn, read_exact(conn, 1)[0])
    wanted = 2 if credentials else 0
    if wanted not in methods:
        conn.sendall(b'\x05\xff')
        report('REFUSED no acceptable method')
        return None
    conn.sendall(bytes([5, wanted]))
    if credentials:
        version = read_exact(conn, 1)[0]
        user = read_exact(conn, read_exact(conn, 1)[0]).decode('latin-1')
        password = read_exact(conn, read_exact(conn, 1)[0]).decode('latin-1')
        if version != 1 or (user, password) != credentials:
            conn.sendall(b'\x01\x01')
            report('REFUSED credentials')
            return None
        conn.sendall(b'\x01\x00')
    version, command, _, kind = read_exact(conn, 4)
    if kind == 1:
        host = socket.inet_ntoa(read_exact(conn, 4))
    elif kind == 4:
        host = socket.inet_ntop(socket.AF_INET6, read_exact(conn, 16))
    elif kind == 3:
        host = read_exact(conn, read_exact(conn, 1)[0]).decode('latin-1')
    else:
        return None
    port = struct.unpack('>H', read_exact(conn, 2))[0]
    report('SOCKS5 %s %d' % (host, port))
    failure = bytes([5, 5, 0, 1]) + bytes(6)
    if version != 5 or command != 1:
        conn.sendall(bytes([5, 7, 0, 1]) + bytes(6))
        return None
    try:
        target = socket.create_connection((host, port), timeout=10)
    except OSError:
        conn.sendall(failure)
        return None
    bound = target.getsockname()
    conn.sendall(bytes([5, 0, 0, 1]) + socket.inet_aton(bound[0]) + struct.pack('>H', bound[1]))
    return target


def serve(conn):
    target = None
    try:
        conn.settimeout(30)
        version = read_exact(conn, 1)[0]
        if version == 4:
            target = socks4(conn)
        elif version == 5:
            target = socks5(conn)
        if target:
            conn.settimeout(None)
            target.settimeout(None)
            relay(conn, target)
    except (OSError, ConnectionError):
        pass
    finally:
        if target:
            target.close()
        conn.close()


def main():
    global credentials
    if len(sys.argv) >= 3:
        credentials = (sys.argv[1], sys.argv[2])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(('127.0.0.1', 0))
    listener.listen(8)
    print('PORT %d' % listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == '__main__':
    main()
