#!/usr/bin/env bash
# Rebuilds the seed corpora in fuzz/corpus/<target>/ from the test fixtures. The seeds are committed;
# run this only when fixtures change. Targets that read a selector byte first get it put in front.
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=fuzz/corpus
rm -rf "$corpus"
mkdir -p "$corpus"

python3 - "$corpus" <<'PY'
import os, struct, subprocess, sys, tempfile, zlib

corpus = sys.argv[1]

def read(path):
    with open(path, 'rb') as f:
        return f.read()

def seed(target, name, data, selector=None):
    d = os.path.join(corpus, target)
    os.makedirs(d, exist_ok=True)
    if selector is not None:
        data = bytes([selector]) + data
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)

api = 'testsupport/data/api'
xml_fixtures = [os.path.join(api, n) for n in sorted(os.listdir(api))] + [
    'ObjectList/tests/data/Remindlist-minimal.xml', 'ObjectList/tests/data/Remindlist-old.xml',
    'Patch/tests/data/update.xml', 'data/src/Zandrovik.xml']
for p in xml_fixtures:
    seed('fuzz_xml', os.path.basename(p), read(p))

seed('fuzz_ini', 'settings.ini', b'[Browser]\nBrowserPath=firefox %url%\n[Proxy]\nUsesProxy=1\nServer=proxy.example\n'
     b'Port=0x1F90\nNeedsAuthentication=1\n[ZvOptions]\nClusterSize=30\nWavePath=/tmp/remind.wav\n'
     b'; comment\n[MainForm]\nRowCount=$20\n[ProgramOptions]\nVisitOnSingleClick=1\n[]\n=empty key\n')

small_xml = read('data/src/Zandrovik.xml')
seed('fuzz_datafile', 'plain.xml', small_xml, 0)
seed('fuzz_datafile', 'cipher.bin', bytes(range(48)), 1)
seed('fuzz_datafile', 'payload.z', zlib.compress(small_xml), 2)
# proxy.dat: a list holding the cipher block's length and bytes
seed('fuzz_datafile', 'proxy.dat', b'\x01\x02\x20' + bytes(range(32)) + b'\x00', 3)
seed('fuzz_datafile', 'fields.bin', b'\x01\x06\x04user\x06\x06secret\x00', 4)

def wave(fmt_tag, channels, rate, bits, data):
    align = channels * bits // 8
    fmt = struct.pack('<HHIIHH', fmt_tag, channels, rate, rate * align, align, bits)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
    return b'RIFF' + struct.pack('<I', len(body)) + body
seed('fuzz_wav', 'pcm16-stereo.wav', wave(1, 2, 22050, 16, bytes(range(64))))
seed('fuzz_wav', 'pcm8-mono.wav', wave(1, 1, 8000, 8, bytes(range(32))))
seed('fuzz_wav', 'mpeg-in-wave.wav', read('Shared/tests/data/mpeg-in-wave.wav'))

# One marketplace of the shipped parameters, cut from the full file to keep the seed small.
full = read('data/src/SearchRegExpressions2.xml').decode('utf-8')
first_end = full.index('</Marketplace>') + len('</Marketplace>')
rest = full[full.index('  </Marketplaces>'):]
seed('fuzz_params', 'one-marketplace.xml', (full[:first_end] + rest).encode('utf-8'))

# Selector: marketplace index * 4 + kind (0 results, 1 detail, 2 gallery, 3 price comparison); the
# shipped order is eBay DE, AT, CH, UK, US, atrada, Peltoria.
markets = {'ebay_de': 0, 'ebay_at': 1, 'ebay_ch': 2, 'ebay_uk': 3, 'ebay_us': 4, 'atrada': 5, 'peltoria': 6}
pages = 'Parser/tests/data'
for n in sorted(os.listdir(pages)):
    p = os.path.join(pages, n)
    if n.startswith('pricecompare'):
        seed('fuzz_page', n, read(p), 3)
        continue
    if not n.endswith('.html'):
        continue
    market = next(v for k, v in markets.items() if n.startswith(k))
    kind = 1 if '_detail' in n else 0
    seed('fuzz_page', n, read(p), market * 4 + kind)

for n in sorted(os.listdir(api)):
    p = os.path.join(api, n)
    if n.startswith('GetItem') or n.startswith('ItemWithout'):
        sel = 1
    elif n.startswith('Error'):
        sel = 2
    else:
        sel = 0
    seed('fuzz_api_answer', n, read(p), sel)

# Certificates with every kind of name and name constraint the API path judges.
with tempfile.TemporaryDirectory() as tmp:
    def openssl(*args):
        subprocess.run(['openssl', *args], check=True, capture_output=True)
    key = os.path.join(tmp, 'key.pem')
    openssl('genpkey', '-algorithm', 'RSA', '-pkeyopt', 'rsa_keygen_bits:1024', '-out', key)
    for name, subject, extensions in [
            ('nc-ip-dns.der', '/CN=w.api.test', 'nameConstraints=critical,permitted;IP:127.0.0.0/255.0.0.0,'
             'permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,permitted;DNS:.api.test,excluded;DNS:x.api.test'),
            ('nc-dir-email-uri.der', '/O=Zandrovik/CN=Zandrovik Server/emailAddress=a@api.test',
             'nameConstraints=critical,permitted;dirName:dn,permitted;email:.api.test,excluded;URI:.other.test\n'
             '[dn]\nO=Zandrovik'),
            ('san-all.der', '/CN=W*.Api.Test', 'subjectAltName=DNS:w*.api.test,DNS:api.test.,IP:127.0.0.1,IP:::1,'
             'email:a@w.api.test,URI:https://w.api.test:443/x')]:
        config = os.path.join(tmp, name + '.cnf')
        with open(config, 'w') as f:
            f.write('[req]\ndistinguished_name=dn0\n[dn0]\n[x]\nbasicConstraints=critical,CA:TRUE\n' + extensions + '\n')
        out = os.path.join(tmp, name)
        openssl('req', '-x509', '-new', '-sha1', '-key', key, '-subj', subject, '-days', '2', '-config', config,
                '-extensions', 'x', '-outform', 'DER', '-out', out)
        seed('fuzz_cert_names', name, read(out))

crypto = 'crypto/tests/data'
for n in sorted(os.listdir(crypto)):
    if not n.endswith(('.der', '.p12')):
        continue
    data = read(os.path.join(crypto, n))
    seed('fuzz_asn1', n, data)
    if n.startswith(('rsa-ca.', 'rsa-leaf.', 'rsa-leaf-md5', 'dsa-self', 'names', 'bc-')):
        seed('fuzz_cert', n, data)
        seed('fuzz_cert_names', n, data)
    if n.startswith('crl-'):
        seed('fuzz_crl', n, data, 3)
    if n.startswith('p7-'):
        seed('fuzz_pkcs7', n, data)
    if n.startswith('p12-'):
        seed('fuzz_pkcs12', n, data)
    if n.startswith(('rsa-ca-pkcs1', 'rsa-leaf-pkcs', 'dsa-key')):
        seed('fuzz_keys', n, data)
seed('fuzz_crl', 'aki.bin', bytes.fromhex('30168014' '0102030405060708091011121314151617181920'), 0)
seed('fuzz_crl', 'crl-number.bin', bytes.fromhex('020105'), 1)
seed('fuzz_crl', 'ian.bin', bytes.fromhex('300f820d6578616d706c652e6f7267'), 2)

flight = read('tls/tests/data/sserver-tls1-aes128-first-flight.bin')
seed('fuzz_tls_server', 'sserver-tls1-all-offered', flight, 0)
seed('fuzz_tls_server', 'sserver-tls1-tls1-only', flight, 1)

tool = 'updater/tests/data/gdiff_tool.py'
with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, 'src')
    tgt = os.path.join(tmp, 'tgt')
    # The source file of fuzz_gdiff and of the patch packages of fuzz_package.
    old = b'Version eins der Datei, mit etwas Text, der bleibt.'
    open(src, 'wb').write(old + b'\n0123456789abcdef')
    open(tgt, 'wb').write(b'Version zwei der Datei, mit etwas Text, der bleibt. Und mehr.\n0123456789abcdef')
    pch = os.path.join(tmp, 'pch')
    subprocess.check_call(['python3', tool, 'patch', pch, src, tgt])
    seed('fuzz_gdiff', 'patch.pch', read(pch))
    open(src, 'wb').write(old)
    open(tgt, 'wb').write(b'Version zwei der Datei, mit etwas Text, der bleibt. Und mehr.')
    subprocess.check_call(['python3', tool, 'patch', pch, src, tgt])
    nfo = os.path.join(tmp, 'nfo')
    open(nfo, 'wb').write(b'2.0.0.0\r\nBeschreibung\r\nfile.dat\r\n')
    pkg = os.path.join(tmp, 'pkg')
    subprocess.check_call(['python3', tool, 'package', pkg, 'file.nfo', nfo, 'file.pch', pch])
    seed('fuzz_package', 'unpack.zvz', read(pkg), 0)
    seed('fuzz_package', 'entry.zvz', read(pkg), 1)
    seed('fuzz_package', 'patch.zvz', read(pkg), 2)
PY
du -sh "$corpus"
