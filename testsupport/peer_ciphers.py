"""The ciphers of the test peers that speak the old protocols: IDEA, RC2 and Triple DES from the
`cryptography` package, and an RC4 of their own (the Python library has none)."""

try:  # the old ciphers moved in later releases of the package, RC2 arrived late
    from cryptography.hazmat.decrepit.ciphers.algorithms import IDEA, RC2, TripleDES
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import IDEA, TripleDES
    RC2 = None


class RC4:
    def __init__(self, key):
        s = list(range(256))
        j = 0
        for i in range(256):
            j = (j + s[i] + key[i % len(key)]) & 255
            s[i], s[j] = s[j], s[i]
        self.s, self.i, self.j = s, 0, 0

    def run(self, data):
        s, i, j = self.s, self.i, self.j
        out = bytearray()
        for b in data:
            i = (i + 1) & 255
            j = (j + s[i]) & 255
            s[i], s[j] = s[j], s[i]
            out.append(b ^ s[(s[i] + s[j]) & 255])
        self.i, self.j = i, j
        return bytes(out)
