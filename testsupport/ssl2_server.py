#!/usr/bin/env python3
"""An SSL 2.0 server for the secure-client tests, written from the published SSL 2.0 protocol with hashlib and
the `cryptography` package; no TLS library takes part.

Usage: ssl2_server.py CERT.pem KEY.pem KIND [MODE]
  KIND   cipher kind in hexadecimal: 010080 RC4_128_WITH_MD5, 020080 RC4_128_EXPORT40_WITH_MD5,
         030080 RC2_128_CBC_WITH_MD5, 040080 RC2_128_CBC_EXPORT40_WITH_MD5, 050080 IDEA_128_CBC_WITH_MD5,
         060040 DES_64_CBC_WITH_MD5, 0700C0 DES_192_EDE3_CBC_WITH_MD5
  MODE   echo (default): application data is sent back
         badverify: SERVER-VERIFY carries a wrong challenge
         error2: the hello is answered with ERROR "no certificate"
         badmac: after the handshake one record with a damaged MAC is sent
         clientcert: a client certificate is requested and its response checked
Listens on 127.0.0.1 with an ephemeral port, prints "PORT <n>" and serves connections one after another
until killed, keeping sessions so that a later connection may resume one. It checks the client's RSA
block (00 02 E9 E9, or 00 02 45 21 for export kinds) and reports faults on stderr.
"""
import hashlib
import os
import socket
import struct
import sys

from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.ciphers import Cipher, modes

from peer_ciphers import IDEA, RC2, RC4, TripleDES

# kind: (cipher, master key length, bytes of it sent in clear)
KINDS = {
    b'\x01\x00\x80': ('rc4', 16, 0),
    b'\x02\x00\x80': ('rc4', 16, 11),
    b'\x03\x00\x80': ('rc2', 16, 0),
    b'\x04\x00\x80': ('rc2', 16, 11),
    b'\x05\x00\x80': ('idea', 16, 0),
    b'\x06\x00\x40': ('des', 8, 0),
    b'\x07\x00\xc0': ('3des', 24, 0),
}


class Conn:
    def __init__(self, sock, cert, key, kind, mode, sessions):
        self.sock, self.cert, self.key, self.kind, self.mode, self.sessions = sock, cert, key, kind, mode, sessions
        self.send_seq = 0
        self.recv_seq = 0
        self.read_key = self.write_key = None

    def recv_exact(self, n):
        data = b''
        while len(data) < n:
            c = self.sock.recv(n - len(data))
            if not c:
                raise EOFError
            data += c
        return data

    def block(self):
        return KINDS[self.kind][0] != 'rc4'

    def read_record(self):
        h = self.recv_exact(2)
        if h[0] & 0x80:
            length, padding = ((h[0] & 0x7F) << 8) | h[1], 0
        else:
            length, padding = ((h[0] & 0x3F) << 8) | h[1], self.recv_exact(1)[0]
        data = self.recv_exact(length)
        if self.read_key is not None:
            data = self.decrypt(data)
            mac, body = data[:16], data[16:]
            if hashlib.md5(self.read_key + body + struct.pack('>I', self.recv_seq)).digest() != mac:
                raise ValueError('bad MAC from the client')
            data = body[:len(body) - padding]
        self.recv_seq += 1
        return data

    def send_record(self, data, damage=False):
        if self.write_key is None:
            out = struct.pack('>H', 0x8000 | len(data)) + data
        else:
            padding = (8 - len(data) % 8) if self.block() else 0
            body = data + os.urandom(padding)
            mac = bytearray(hashlib.md5(self.write_key + body + struct.pack('>I', self.send_seq)).digest())
            if damage:
                mac[3] ^= 1
            enc = self.encrypt(bytes(mac) + body)
            if padding:
                out = struct.pack('>HB', len(enc), padding) + enc
            else:
                out = struct.pack('>H', 0x8000 | len(enc)) + enc
        self.send_seq += 1
        self.sock.sendall(out)

    def keys(self, master, challenge, conn_id):
        km = [hashlib.md5(master + d + challenge + conn_id).digest() for d in (b'0', b'1', b'2')]
        cipher = KINDS[self.kind][0]
        if self.block():
            if cipher == '3des':
                client_read, client_write = km[0] + km[1][:8], km[1][8:] + km[2]
            elif cipher == 'des':
                client_read, client_write = km[0][:8], km[0][8:]
            else:
                client_read, client_write = km[0], km[1]
            algo = {'3des': TripleDES, 'des': lambda k: TripleDES(k * 3), 'rc2': RC2, 'idea': IDEA}[cipher]
            iv = b'\0' * 8
            self.encryptor = Cipher(algo(client_read), modes.CBC(iv)).encryptor()
            self.decryptor = Cipher(algo(client_write), modes.CBC(iv)).decryptor()
            self.encrypt, self.decrypt = self.encryptor.update, self.decryptor.update
        else:
            client_read, client_write = km[0], km[1]
            self.encrypt, self.decrypt = RC4(client_read).run, RC4(client_write).run
        self.write_key, self.read_key = client_read, client_write

    def run(self):
        hello = self.read_record()
        if hello[0] != 1:
            raise ValueError('not a client hello')
        kinds_len, sid_len, chal_len = struct.unpack('>HHH', hello[3:9])
        kinds = hello[9:9 + kinds_len]
        sid = hello[9 + kinds_len:9 + kinds_len + sid_len]
        challenge = hello[9 + kinds_len + sid_len:9 + kinds_len + sid_len + chal_len]
        if self.mode == 'error2':
            self.send_record(b'\x00\x00\x02')
            return
        if self.kind not in [kinds[i:i + 3] for i in range(0, len(kinds), 3)]:
            raise ValueError('kind not offered')
        conn_id = os.urandom(16)
        if sid in self.sessions:
            master = self.sessions[sid]
            self.send_record(struct.pack('>BBBHHHH', 4, 1, 0, 2, 0, 0, 16) + conn_id)
            self.keys(master, challenge, conn_id)
            finished = self.read_record()
            if finished != b'\x03' + conn_id:
                raise ValueError('client finished')
        else:
            self.send_record(struct.pack('>BBBHHHH', 4, 0, 1, 2, len(self.cert), 3, 16) + self.cert + self.kind
                             + conn_id)
            cmk = self.read_record()
            if cmk[0] != 2 or cmk[1:4] != self.kind:
                raise ValueError('client master key')
            clear_len, enc_len, arg_len = struct.unpack('>HHH', cmk[4:10])
            clear = cmk[10:10 + clear_len]
            enc = cmk[10 + clear_len:10 + clear_len + enc_len]
            numbers = self.key.private_numbers()
            n, d = numbers.public_numbers.n, numbers.d
            k = (n.bit_length() + 7) // 8
            block = pow(int.from_bytes(enc, 'big'), d, n).to_bytes(k, 'big')
            _, master_len, clear_expected = KINDS[self.kind]
            if clear_len != clear_expected:
                raise ValueError('%d master key bytes in clear' % clear_len)
            marker = b'\x00\x02\x45\x21' if clear_len else b'\x00\x02\xe9\xe9'
            secret_len = master_len - clear_len
            if block[:4] != marker or block[-secret_len - 1] != 0 or 0 in block[4:-secret_len - 1]:
                raise ValueError('RSA block layout ' + block.hex())
            master = clear + block[-secret_len:]
            if 0 in master or 255 in master:
                raise ValueError('master key byte out of range')
            self.keys(master, challenge, conn_id)
            challenge_back = challenge if self.mode != 'badverify' else bytes(16)
            self.send_record(b'\x05' + challenge_back)
            finished = self.read_record()
            if finished != b'\x03' + conn_id:
                raise ValueError('client finished')
        if self.mode == 'clientcert':
            cert_challenge = os.urandom(16)
            self.send_record(b'\x07\x01' + cert_challenge)
            msg = self.read_record()
            if msg[0] != 8 or msg[1] != 1:
                raise ValueError('expected CLIENT-CERTIFICATE')
            cert_len, resp_len = struct.unpack('>HH', msg[2:6])
            client_cert = x509.load_der_x509_certificate(msg[6:6 + cert_len])
            response = msg[6 + cert_len:6 + cert_len + resp_len]
            numbers = client_cert.public_key().public_numbers()
            k = (numbers.n.bit_length() + 7) // 8
            digest = hashlib.md5(self.write_key + self.read_key + cert_challenge + self.cert).digest()
            signed = pow(int.from_bytes(response, 'big'), numbers.e, numbers.n).to_bytes(k, 'big')
            if signed != b'\x00\x01' + b'\xff' * (k - 19) + b'\x00' + digest:
                raise ValueError('client certificate response does not verify')
        if sid not in self.sessions:
            sid = os.urandom(16)
            self.sessions[sid] = master
        else:
            self.send_record(b'\x05' + challenge)
        self.send_record(b'\x06' + sid)
        if self.mode == 'badmac':
            self.send_record(b'damaged on its way', damage=True)
        while True:
            self.send_record(self.read_record())


def main():
    cert = x509.load_pem_x509_certificate(open(sys.argv[1], 'rb').read()).public_bytes(serialization.Encoding.DER)
    key = serialization.load_pem_private_key(open(sys.argv[2], 'rb').read(), password=None)
    kind = bytes.fromhex(sys.argv[3])
    # The cipher package may lack an old cipher, or its OpenSSL may refuse one: say so instead of failing.
    try:
        probe = Conn(None, cert, key, kind, 'echo', {})
        probe.keys(bytes(KINDS[kind][1]), bytes(16), bytes(16))
    except Exception:
        print('UNSUPPORTED %s' % sys.argv[3], flush=True)
        return
    mode = sys.argv[4] if len(sys.argv) > 4 else 'echo'
    listener = socket.socket()
    listener.bind(('127.0.0.1', 0))
    listener.listen(4)
    print('PORT %d' % listener.getsockname()[1], flush=True)
    sessions = {}
    while True:
        sock, _ = listener.accept()
        try:
            Conn(sock, cert, key, kind, mode, sessions).run()
        except ValueError as e:
            sys.stderr.write('ssl2_server: %s\n' % e)
        except (EOFError, OSError):
            pass
        sock.close()


if __name__ == '__main__':
    main()
