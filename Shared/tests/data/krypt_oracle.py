#!/usr/bin/env python3
"""Independent reader and writer of the program's encrypted data files, for the tests.

Built only on Python's zlib and hashlib and the openssl command line tool:
  pack PASSPHRASE IN OUT       XML -> zlib -> MD5 digest in front -> salt | IV | AES-256-CBC
  unpack PASSPHRASE IN OUT     the reverse; exit code 3 on a wrong key or digest
  decrypt-key HEXKEY IN OUT    IV | AES-256-CBC under a fixed key (record blocks)
"""
import hashlib
import os
import subprocess
import sys
import zlib

ITERATIONS = 20000


def aes(mode, key, iv, data):
    args = ["openssl", "enc", "-aes-256-cbc", mode, "-K", key.hex(), "-iv", iv.hex()]
    done = subprocess.run(args, input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if done.returncode != 0:
        sys.exit(3)  # bad padding: wrong key or damaged data
    return done.stdout


def derive(passphrase, salt):
    return hashlib.pbkdf2_hmac("sha256", passphrase.encode("utf-8"), salt, ITERATIONS, 32)


def main():
    cmd, secret, src, dst = sys.argv[1:5]
    data = open(src, "rb").read()
    if cmd == "pack":
        payload = zlib.compress(data, 9)
        salt, iv = os.urandom(16), os.urandom(16)
        out = salt + iv + aes("-e", derive(secret, salt), iv, hashlib.md5(payload).digest() + payload)
    elif cmd == "unpack":
        salt, iv = data[:16], data[16:32]
        plain = aes("-d", derive(secret, salt), iv, data[32:])
        digest, payload = plain[:16], plain[16:]
        if hashlib.md5(payload).digest() != digest:
            sys.exit(3)
        out = zlib.decompress(payload)
    elif cmd == "decrypt-key":
        out = aes("-d", bytes.fromhex(secret), data[:16], data[16:])
    else:
        sys.exit(2)
    open(dst, "wb").write(out)


if __name__ == "__main__":
    main()
