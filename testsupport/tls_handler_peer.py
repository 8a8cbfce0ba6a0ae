#!/usr/bin/env python3
"""A TLS peer for the tests of the secure I/O handler, with Python's ssl module (TLS 1.0 and later,
every cipher it still knows). One connection, then it exits.

Usage: tls_handler_peer.py CERT.pem KEY.pem MODE
  block N   after the handshake: one write of N bytes (byte i is i % 251), then it waits for the
            client to close
  switch    after the handshake: reads the TLS line "plain\\n", then talks plain bytes on the same
            socket (the client sends "ping\\n" unprotected, the peer answers "pong\\n"), then takes a
            second handshake on that socket and echoes one TLS line
  notify    after the handshake: writes "bye\\n" and its close alert, then keeps the socket open until
            the client closes
  cut       after the handshake: reads the request, answers "HTTP/1.0 200 OK" with a body that runs
            until the close, then sends the header and the first bytes of a record and closes the
            connection without a close alert
  drip      no TLS: reads the client's hello, then sends an empty handshake record every 2 s (for at
            most 60 s) until the client closes
  closing   after the handshake: writes "hallo\n", then waits for the client's end and prints
            "CLOSE_NOTIFY" when it came with a close alert, "EOF" when the connection just ended
  dial N    connects to 127.0.0.1:N instead of listening and takes the server's part of the
            handshake there; then echoes one TLS line
  hangup    no TLS: reads the client's first bytes and closes the connection
  silent    no TLS: accepts and never writes, until the client closes
Listens on 127.0.0.1 with an ephemeral port and prints "PORT <n>" first.
"""
import socket
import ssl
import sys

from peer_tls import server_context


def read_line(conn, raw=False):
    data = b''
    while not data.endswith(b'\n'):
        chunk = socket.socket.recv(conn, 1) if raw else conn.recv(1)
        if not chunk:
            break
        data += chunk
    return data


def wait_for_close(conn):
    try:
        while socket.socket.recv(conn, 4096):
            pass
    except OSError:
        pass


def main():
    cert, key, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    if mode == 'dial':
        print('DIAL', flush=True)
        raw = socket.create_connection(('127.0.0.1', int(sys.argv[4])), timeout=30)
        conn = server_context(cert, key).wrap_socket(raw, server_side=True)
        conn.sendall(read_line(conn))
        wait_for_close(conn)
        return
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(('127.0.0.1', 0))
    listener.listen(1)
    print('PORT %d' % listener.getsockname()[1], flush=True)
    raw, _ = listener.accept()
    raw.settimeout(30)
    if mode == 'hangup':
        raw.recv(5)
        raw.close()
        return
    if mode == 'silent':
        wait_for_close(raw)
        return
    if mode == 'drip':
        raw.recv(4096)
        raw.settimeout(2)
        for _ in range(30):
            try:
                if raw.recv(4096) == b'':
                    return
            except socket.timeout:
                pass
            except OSError:
                return
            try:
                raw.sendall(bytes([22, 3, 1, 0, 0]))
            except OSError:
                return
        return
    ctx = server_context(cert, key)
    # 'closing' must tell a close alert from a bare end of the connection.
    conn = ctx.wrap_socket(raw, server_side=True, suppress_ragged_eofs=(mode != 'closing'))
    if mode == 'block':
        n = int(sys.argv[4])
        conn.sendall(bytes(i % 251 for i in range(n)))
        wait_for_close(conn)
    elif mode == 'cut':
        request = b''
        while b'\r\n\r\n' not in request:
            chunk = conn.recv(4096)
            if not chunk:
                return
            request += chunk
        conn.sendall(b'HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n')
        # A record of 64 bytes announced, 10 of them sent: the rest of the answer never comes.
        socket.socket.sendall(conn, bytes([23, 3, 1, 0, 64]) + bytes(10))
        socket.socket.shutdown(conn, socket.SHUT_RDWR)
        socket.socket.close(conn)
    elif mode == 'closing':
        conn.sendall(b'hallo\n')
        try:
            ended = conn.recv(1)
            print('CLOSE_NOTIFY' if ended == b'' else 'DATA', flush=True)
        except (ssl.SSLEOFError, ConnectionError):
            print('EOF', flush=True)
        except ssl.SSLError as e:
            print('ERROR %s' % e, flush=True)
    elif mode == 'notify':
        conn.sendall(b'bye\n')
        try:
            conn.unwrap()  # the close alert; the client's answer is not awaited by the test
        except (OSError, ssl.SSLError):
            pass
    elif mode == 'switch':
        if read_line(conn) != b'plain\n':
            sys.exit(1)
        # The client ended its session without a word: what follows on the socket is plain.
        if read_line(conn, raw=True) != b'ping\n':
            sys.exit(2)
        socket.socket.sendall(conn, b'pong\n')
        again = ctx.wrap_socket(socket.socket(fileno=conn.detach()), server_side=True)
        again.sendall(read_line(again))
        wait_for_close(again)


if __name__ == '__main__':
    main()
