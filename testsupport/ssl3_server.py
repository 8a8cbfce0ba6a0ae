#!/usr/bin/env python3
"""An SSL 3.0 and TLS 1.0 server for the secure-client tests, written from the published protocols (RFC 6101,
RFC 2246) with hashlib, hmac and the `cryptography` package; no TLS library takes part.

Usage: ssl3_server.py CERT.pem KEY.pem SUITE [MODE] [VERSION]
  SUITE    hexadecimal suite code: 0001 NULL-MD5, 0002 NULL-SHA, 0003 EXP-RC4-MD5, 0004 RC4-MD5,
           0005 RC4-SHA, 0006 EXP-RC2-CBC-MD5, 0007 IDEA-CBC-SHA, 0008 EXP-DES-CBC-SHA, 0009 DES-CBC-SHA,
           000A DES-CBC3-SHA, 002F AES128-SHA, 0035 AES256-SHA (RSA key exchange);
           0016 EDH-RSA-DES-CBC3-SHA, 0033 DHE-RSA-AES128-SHA (signed Diffie-Hellman);
           0018 ADH-RC4-MD5, 0034 ADH-AES128-SHA (anonymous Diffie-Hellman)
  MODE     echo (default): every application-data record is sent back; a close_notify is answered in kind
           badmac: after the handshake one record with a damaged MAC is sent
           clientcert: a client certificate is requested and its CertificateVerify checked
           badfinished, shortfinished: the server's Finished has one wrong byte, or only 12 bytes
           renegotiate: after each of the first two application-data records the server asks for a new
                        handshake (HelloRequest) and runs it under the keys in use
  VERSION  ssl3 (default) or tls1
Listens on 127.0.0.1 with an ephemeral port, prints "PORT <n>" and serves connections one after another
until killed; sessions are kept, so a later connection may resume one. It also checks the client's RSA
block layout (00 02 FE DC ... 73 27 39 00, pre-master 03 00 without zero bytes) and reports every fault
on stderr before it sends a fatal alert.
"""
import hashlib
import hmac
import os
import socket
import struct
import sys

from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from peer_ciphers import IDEA, RC2, RC4, TripleDES

# The 1024-bit MODP group of RFC 2409 (Oakley group 2), generator 2, for the Diffie-Hellman suites.
DH_P = int('FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD'
           'EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED'
           'EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF', 16)
DH_SUITES = {0x0016: 'dhe', 0x0033: 'dhe', 0x0018: 'anon', 0x0034: 'anon'}

SUITES = {  # code: (cipher, key length, iv length, mac, export)
    0x0001: (None, 0, 0, 'md5', True),
    0x0002: (None, 0, 0, 'sha1', True),
    0x0003: ('rc4', 5, 0, 'md5', True),
    0x0004: ('rc4', 16, 0, 'md5', False),
    0x0005: ('rc4', 16, 0, 'sha1', False),
    0x0006: ('rc2', 5, 8, 'md5', True),
    0x0007: ('idea', 16, 8, 'sha1', False),
    0x0008: ('des', 5, 8, 'sha1', True),
    0x0009: ('des', 8, 8, 'sha1', False),
    0x000A: ('3des', 24, 8, 'sha1', False),
    0x002F: ('aes', 16, 16, 'sha1', False),
    0x0035: ('aes', 32, 16, 'sha1', False),
    0x0016: ('3des', 24, 8, 'sha1', False),
    0x0033: ('aes', 16, 16, 'sha1', False),
    0x0018: ('rc4', 16, 0, 'md5', False),
    0x0034: ('aes', 16, 16, 'sha1', False),
}


class Fail(Exception):
    def __init__(self, alert, text):
        super().__init__(text)
        self.alert = alert


class Direction:
    """One direction of record protection."""

    def __init__(self, suite=None, mac_secret=b'', key=b'', iv=b'', encrypt=True, tls=False):
        self.suite = suite
        self.tls = tls
        self.mac_secret = mac_secret
        self.seq = 0
        self.cipher = None
        if suite is None:
            return
        kind = SUITES[suite][0]
        if kind == 'rc4':
            self.cipher = RC4(key)
        elif kind is not None:
            algo = {'aes': lambda: algorithms.AES(key), '3des': lambda: TripleDES(key),
                    'des': lambda: TripleDES(key[:8] * 3), 'idea': lambda: IDEA(key),
                    'rc2': lambda: RC2(key)}[kind]()
            c = Cipher(algo, modes.CBC(iv))
            self.cipher = c.encryptor() if encrypt else c.decryptor()
            self.block = 16 if kind == 'aes' else 8

    def mac(self, ctype, data):
        name = SUITES[self.suite][3]
        if self.tls:
            return hmac.new(self.mac_secret, struct.pack('>QBBBH', self.seq, ctype, 3, 1, len(data)) + data,
                            name).digest()
        n = 48 if name == 'md5' else 40
        inner = hashlib.new(name, self.mac_secret + b'\x36' * n + struct.pack('>QBH', self.seq, ctype, len(data))
                            + data).digest()
        return hashlib.new(name, self.mac_secret + b'\x5c' * n + inner).digest()

    def protect(self, ctype, data):
        if self.suite is None:
            return data
        out = data + self.mac(ctype, data)
        self.seq += 1
        if isinstance(self.cipher, RC4):
            return self.cipher.run(out)
        if self.cipher is not None:
            p = self.block - len(out) % self.block
            out += bytes([p - 1]) * p
            return self.cipher.update(out)
        return out

    def unprotect(self, ctype, data):
        if self.suite is None:
            return data
        if isinstance(self.cipher, RC4):
            data = self.cipher.run(data)
        elif self.cipher is not None:
            if len(data) % self.block:
                raise Fail(20, 'record is not a whole number of blocks')
            data = self.cipher.update(data)
            pad = data[-1] + 1
            if pad > self.block:
                raise Fail(20, 'padding longer than a block')
            if data[-pad:] != bytes([pad - 1]) * pad:
                raise Fail(20, 'padding bytes are not the padding length')
            data = data[:-pad]
        maclen = 16 if SUITES[self.suite][3] == 'md5' else 20
        body, mac = data[:-maclen], data[-maclen:]
        if self.mac(ctype, body) != mac:
            raise Fail(20, 'bad record MAC from the client')
        self.seq += 1
        return body


def expand(secret, seed, n):
    out = b''
    i = 1
    while len(out) < n:
        salt = bytes([ord('A') + i - 1]) * i
        out += hashlib.md5(secret + hashlib.sha1(salt + secret + seed).digest()).digest()
        i += 1
    return out[:n]


def p_hash(name, secret, seed, n):
    out, a = b'', seed
    while len(out) < n:
        a = hmac.new(secret, a, name).digest()
        out += hmac.new(secret, a + seed, name).digest()
    return out[:n]


def prf(secret, label, seed, n):
    half = (len(secret) + 1) // 2
    x = p_hash('md5', secret[:half], label + seed, n)
    y = p_hash('sha1', secret[len(secret) - half:], label + seed, n)
    return bytes(a ^ b for a, b in zip(x, y))


def finished(handshake, sender, master, tls=False):
    if tls:
        label = b'client finished' if sender == b'CLNT' else b'server finished'
        return prf(master, label, hashlib.md5(handshake).digest() + hashlib.sha1(handshake).digest(), 12)
    md5 = hashlib.md5(master + b'\x5c' * 48 + hashlib.md5(handshake + sender + master + b'\x36' * 48).digest())
    sha = hashlib.sha1(master + b'\x5c' * 40 + hashlib.sha1(handshake + sender + master + b'\x36' * 40).digest())
    return md5.digest() + sha.digest()


class Connection:
    def __init__(self, sock, cert_der, key, suite, mode, sessions, tls):
        self.sock, self.cert_der, self.key, self.suite, self.mode = sock, cert_der, key, suite, mode
        self.tls = tls
        self.minor = 1 if tls else 0
        self.sessions = sessions
        self.read = Direction()
        self.write = Direction()
        self.handshake = b''
        self.pending = b''  # handshake bytes not yet a whole message

    def damage_finished(self, value):
        if self.mode == 'badfinished':
            return value[:-1] + bytes([value[-1] ^ 1])
        if self.mode == 'shortfinished':
            return value[:12]
        return value

    def recv_exact(self, n):
        data = b''
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def read_record(self):
        head = self.recv_exact(5)
        ctype, major, minor, length = struct.unpack('>BBBH', head)
        return ctype, (major, minor), self.read.unprotect(ctype, self.recv_exact(length))

    def send_record(self, ctype, data):
        body = self.write.protect(ctype, data)
        self.sock.sendall(struct.pack('>BBBH', ctype, 3, self.minor, len(body)) + body)

    def send_handshake(self, messages):
        data = b''.join(struct.pack('>B', t) + struct.pack('>I', len(b))[1:] + b for t, b in messages)
        self.handshake += data
        self.send_record(22, data)

    def next_message(self):
        while True:
            if len(self.pending) >= 4:
                length = int.from_bytes(self.pending[1:4], 'big')
                if len(self.pending) >= 4 + length:
                    msg = self.pending[:4 + length]
                    self.pending = self.pending[4 + length:]
                    return msg[0], msg[4:], msg
            ctype, _, data = self.read_record()
            if ctype == 21:
                raise EOFError
            if ctype != 22:
                raise Fail(10, 'expected a handshake message, got record type %d' % ctype)
            self.pending += data

    def read_client_hello(self):
        first = self.recv_exact(2)
        if first[0] & 0x80:  # the SSL 2.0-format hello
            length = ((first[0] & 0x7F) << 8) | first[1]
            body = self.recv_exact(length)
            self.handshake += body
            if body[0] != 1:
                raise Fail(10, 'not a client hello')
            version = body[1:3]
            kinds_len, sid_len, chal_len = struct.unpack('>HHH', body[3:9])
            kinds = body[9:9 + kinds_len]
            challenge = body[9 + kinds_len + sid_len:9 + kinds_len + sid_len + chal_len]
            codes = [int.from_bytes(kinds[i + 1:i + 3], 'big') for i in range(0, len(kinds), 3) if kinds[i] == 0]
            return version, challenge.rjust(32, b'\0'), b'', codes
        rest = self.recv_exact(3)
        head = first + rest
        data = self.recv_exact(int.from_bytes(head[3:5], 'big'))
        self.pending = data
        t, body, whole = self.next_message()
        if t != 1:
            raise Fail(10, 'not a client hello')
        self.handshake += whole
        return self.parse_hello(body)

    @staticmethod
    def parse_hello(body):
        version = body[0:2]
        client_random = body[2:34]
        sid_len = body[34]
        sid = body[35:35 + sid_len]
        pos = 35 + sid_len
        n = int.from_bytes(body[pos:pos + 2], 'big')
        codes = [int.from_bytes(body[pos + 2 + i:pos + 4 + i], 'big') for i in range(0, n, 2)]
        return version, client_random, sid, codes

    def rsa_premaster(self, body):
        numbers = self.key.private_numbers()
        n, d = numbers.public_numbers.n, numbers.d
        k = (n.bit_length() + 7) // 8
        if self.tls:
            if int.from_bytes(body[:2], 'big') != len(body) - 2:
                raise Fail(47, 'key exchange length prefix')
            body = body[2:]
        if len(body) != k:
            raise Fail(47, 'key exchange of %d bytes for a %d-byte modulus' % (len(body), k))
        block = pow(int.from_bytes(body, 'big'), d, n).to_bytes(k, 'big')
        head, tail = (b'\x00\x02\x12\x34', b'\xff\x32\x91\x00') if self.tls else \
            (b'\x00\x02\xfe\xdc', b'\x73\x27\x39\x00')
        if block[:4] != head or block[-52:-48] != tail:
            raise Fail(47, 'RSA block layout: ' + block.hex())
        if 0 in block[2:-49]:
            raise Fail(47, 'zero byte in the padding')
        pre = block[-48:]
        if pre[:2] != bytes([3, self.minor]) or 0 in pre[2:]:
            raise Fail(47, 'pre-master secret ' + pre.hex())
        return pre

    def keys(self, master, client_random, server_random):
        cipher, keylen, ivlen, mac, export = SUITES[self.suite]
        maclen = 16 if mac == 'md5' else 20
        if self.tls:
            block = prf(master, b'key expansion', server_random + client_random, 2 * (maclen + keylen + ivlen))
        else:
            block = expand(master, server_random + client_random, 2 * (maclen + keylen + ivlen))
        cm, sm = block[:maclen], block[maclen:2 * maclen]
        p = 2 * maclen
        ck, sk = block[p:p + keylen], block[p + keylen:p + 2 * keylen]
        p += 2 * keylen
        civ, siv = block[p:p + ivlen], block[p + ivlen:p + 2 * ivlen]
        if export and self.tls:
            ck = prf(ck, b'client write key', client_random + server_random, 16)
            sk = prf(sk, b'server write key', client_random + server_random, 16)
            ivs = prf(b'', b'IV block', client_random + server_random, 2 * ivlen)
            civ, siv = ivs[:ivlen], ivs[ivlen:]
        elif export:
            ck = hashlib.md5(ck + client_random + server_random).digest()
            sk = hashlib.md5(sk + server_random + client_random).digest()
            civ = hashlib.md5(client_random + server_random).digest()[:ivlen]
            siv = hashlib.md5(server_random + client_random).digest()[:ivlen]
        return (Direction(self.suite, cm, ck, civ, False, self.tls), Direction(self.suite, sm, sk, siv, True, self.tls))

    def run(self):
        version, client_random, sid, codes = self.read_client_hello()
        self.negotiate(client_random, sid, codes)
        if self.mode == 'badmac':
            data = b'this record was damaged on its way'
            body = bytearray(self.write.protect(23, data))
            body[len(data) // 2] ^= 1
            self.sock.sendall(struct.pack('>BBBH', 23, 3, self.minor, len(body)) + bytes(body))
        renegotiations = 0
        while True:
            ctype, _, data = self.read_record()
            if ctype == 23:
                self.send_record(23, data)
                if self.mode == 'renegotiate' and renegotiations < 2:
                    # A new full handshake under the keys in use; they change at each ChangeCipherSpec.
                    renegotiations += 1
                    self.send_record(22, b'\x00\x00\x00\x00')
                    t, body, whole = self.next_message()
                    if t != 1:
                        raise Fail(10, 'expected a client hello after the hello request')
                    self.handshake = whole
                    _, client_random, sid, codes = self.parse_hello(body)
                    self.negotiate(client_random, b'', codes)
            elif ctype == 21:
                if data == b'\x01\x00':
                    self.send_record(21, b'\x01\x00')
                return
            else:
                raise Fail(10, 'unexpected record type %d' % ctype)

    def read_client_finished(self, client_dir, master):
        """The client's ChangeCipherSpec, then its Finished under the keys it switched to; gives that
        message as sent."""
        ctype, _, data = self.read_record()
        if ctype != 20 or data != b'\x01':
            raise Fail(10, 'expected ChangeCipherSpec')
        self.read = client_dir
        expected = finished(self.handshake, b'CLNT', master, self.tls)
        t, body, whole = self.next_message()
        if t != 20 or body != expected:
            raise Fail(40, 'client finished does not verify')
        return whole

    def negotiate(self, client_random, sid, codes):
        if self.suite not in codes:
            raise Fail(40, 'suite %04x not offered' % self.suite)
        server_random = os.urandom(32)
        resumed = sid in self.sessions
        if not resumed:
            sid = os.urandom(32)
        hello = bytes([3, self.minor]) + server_random + bytes([len(sid)]) + sid + struct.pack('>HB', self.suite, 0)
        if resumed:
            master = self.sessions[sid]
            self.send_handshake([(2, hello)])
            client_dir, server_dir = self.keys(master, client_random, server_random)
            self.send_record(20, b'\x01')
            self.write = server_dir
            self.send_handshake([(20, finished(self.handshake, b'SRVR', master, self.tls))])
            self.read_client_finished(client_dir, master)
        else:
            cert = struct.pack('>I', len(self.cert_der))[1:] + self.cert_der
            dh = DH_SUITES.get(self.suite)
            flight = [(2, hello)]
            if dh != 'anon':
                flight.append((11, struct.pack('>I', len(cert))[1:] + cert))
            if dh:
                x = int.from_bytes(os.urandom(40), 'big')
                ys = pow(2, x, DH_P)
                params = b''.join(struct.pack('>H', len(v)) + v for v in
                                  (DH_P.to_bytes(128, 'big'), b'\x02', ys.to_bytes((ys.bit_length() + 7) // 8, 'big')))
                ske = params
                if dh == 'dhe':
                    numbers = self.key.private_numbers()
                    k = (numbers.public_numbers.n.bit_length() + 7) // 8
                    digest = hashlib.md5(client_random + server_random + params).digest() + \
                        hashlib.sha1(client_random + server_random + params).digest()
                    block = b'\x00\x01' + b'\xff' * (k - 39) + b'\x00' + digest
                    signature = pow(int.from_bytes(block, 'big'), numbers.d, numbers.public_numbers.n).to_bytes(k, 'big')
                    ske += struct.pack('>H', len(signature)) + signature
                flight.append((12, ske))
            if self.mode == 'clientcert':
                flight.append((13, b'\x01\x01\x00\x00'))  # RSA signing, no names
            self.send_handshake(flight + [(14, b'')])
            client_key = None
            t, body, whole = self.next_message()
            if self.mode == 'clientcert':
                if t != 11:
                    raise Fail(10, 'expected the client certificate')
                self.handshake += whole
                first = int.from_bytes(body[3:6], 'big')
                client_cert = x509.load_der_x509_certificate(body[6:6 + first])
                client_key = client_cert.public_key().public_numbers()
                t, body, whole = self.next_message()
            if t != 16:
                raise Fail(10, 'expected client key exchange')
            self.handshake += whole
            if dh:
                if int.from_bytes(body[:2], 'big') != len(body) - 2:
                    raise Fail(47, 'key exchange length prefix')
                yc = int.from_bytes(body[2:], 'big')
                if not 1 < yc < DH_P - 1:
                    raise Fail(47, 'client value out of range')
                z = pow(yc, x, DH_P)
                pre = z.to_bytes((z.bit_length() + 7) // 8, 'big')
            else:
                pre = self.rsa_premaster(body)
            if self.tls:
                master = prf(pre, b'master secret', client_random + server_random, 48)
            else:
                master = expand(pre, client_random + server_random, 48)
            if client_key is not None:
                t, body, whole = self.next_message()
                if t != 15:
                    raise Fail(10, 'expected certificate verify')
                if self.tls:
                    digest = hashlib.md5(self.handshake).digest() + hashlib.sha1(self.handshake).digest()
                else:
                    digest = hashlib.md5(master + b'\x5c' * 48 + hashlib.md5(
                        self.handshake + master + b'\x36' * 48).digest()).digest() + hashlib.sha1(
                        master + b'\x5c' * 40 + hashlib.sha1(self.handshake + master + b'\x36' * 40).digest()).digest()
                self.handshake += whole
                ck = (client_key.n.bit_length() + 7) // 8
                signature = body[2:]
                if int.from_bytes(body[:2], 'big') != len(signature):
                    raise Fail(47, 'certificate verify length')
                signed = pow(int.from_bytes(signature, 'big'), client_key.e, client_key.n).to_bytes(ck, 'big')
                if signed != b'\x00\x01' + b'\xff' * (ck - 39) + b'\x00' + digest:
                    raise Fail(51, 'certificate verify does not verify')
            client_dir, server_dir = self.keys(master, client_random, server_random)
            self.handshake += self.read_client_finished(client_dir, master)
            self.send_record(20, b'\x01')
            self.write = server_dir
            self.send_handshake([(20, self.damage_finished(finished(self.handshake, b'SRVR', master, self.tls)))])
            self.sessions[sid] = master


def main():
    cert_der = x509.load_pem_x509_certificate(open(sys.argv[1], 'rb').read()).public_bytes(
        serialization.Encoding.DER)
    key = serialization.load_pem_private_key(open(sys.argv[2], 'rb').read(), password=None)
    suite = int(sys.argv[3], 16)
    # The cipher package may lack an old cipher, or its OpenSSL may refuse one: say so instead of failing.
    try:
        cipher, keylen, ivlen = SUITES[suite][:3]
        Direction(suite, b'', bytes(16 if SUITES[suite][4] and cipher else keylen), bytes(ivlen), False)
    except Exception:
        print('UNSUPPORTED %04x' % suite, flush=True)
        return
    mode = sys.argv[4] if len(sys.argv) > 4 else 'echo'
    tls = len(sys.argv) > 5 and sys.argv[5] == 'tls1'
    listener = socket.socket()
    listener.bind(('127.0.0.1', 0))
    listener.listen(4)
    print('PORT %d' % listener.getsockname()[1], flush=True)
    sessions = {}
    while True:
        sock, _ = listener.accept()
        conn = Connection(sock, cert_der, key, suite, mode, sessions, tls)
        try:
            conn.run()
        except Fail as f:
            sys.stderr.write('ssl3_server: %s\n' % f)
            try:
                conn.send_record(21, bytes([2, f.alert]))
            except OSError:
                pass
        except (EOFError, OSError):
            pass
        sock.close()


if __name__ == '__main__':
    main()
