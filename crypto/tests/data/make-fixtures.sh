#!/usr/bin/env bash
# Regenerates the certificate and key fixtures with the openssl command line. The files are committed;
# run this only to renew them (every run makes new keys, so tests must not pin key bytes).
set -euo pipefail
cd "$(dirname "$0")"
export OPENSSL_CONF=/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A CA with an RSA key, a name of several attribute kinds and string types.
openssl genrsa -out "$tmp/ca.pem" 2048 2>/dev/null
openssl rsa -in "$tmp/ca.pem" -outform DER -out rsa-ca-pkcs1.der -traditional 2>/dev/null
cat > "$tmp/ca.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
string_mask = default
utf8 = yes
[dn]
C = DE
ST = Niedersachsen
L = Zoë Stadt
O = Zandrovik Test
OU = Zertifikate
CN = Zandrovik Test CA
emailAddress = ca@example.org
[ext]
basicConstraints = critical, CA:TRUE, pathlen:3
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
CNF
openssl req -new -x509 -config "$tmp/ca.cnf" -extensions ext -key "$tmp/ca.pem" -sha1 -days 3650 \
  -set_serial 0x80 -outform DER -out rsa-ca.der

# A server certificate signed by the CA, with the extensions the certificate reader looks at.
openssl genrsa -out "$tmp/leaf.pem" 1024 2>/dev/null
openssl rsa -in "$tmp/leaf.pem" -outform DER -out rsa-leaf-pkcs1.der -traditional 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in "$tmp/leaf.pem" -outform DER -out rsa-leaf-pkcs8.der
cat > "$tmp/leaf.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
string_mask = utf8only
utf8 = yes
[dn]
0.CN = www.example.org
O = Beispiel GmbH
1.CN = Жук Überall
[ext]
basicConstraints = CA:FALSE
keyUsage = digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth, clientAuth, 1.3.6.1.4.1.311.10.3.3
subjectAltName = @alt
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always, issuer:always
crlDistributionPoints = URI:http://crl.example.org/ca.crl
authorityInfoAccess = OCSP;URI:http://ocsp.example.org/, caIssuers;URI:http://ca.example.org/ca.der
nsCertType = server, client
nsComment = "Zandrovik fixture"
[alt]
email.1 = admin@example.org
DNS.1 = www.example.org
DNS.2 = example.org
URI.1 = https://www.example.org/
CNF
openssl req -new -config "$tmp/leaf.cnf" -key "$tmp/leaf.pem" -out "$tmp/leaf.csr"
openssl x509 -req -in "$tmp/leaf.csr" -CA rsa-ca.der -CAform DER -CAkey "$tmp/ca.pem" -sha1 -days 400 \
  -set_serial 0x0123456789abcdef01 -extfile "$tmp/leaf.cnf" -extensions ext -outform DER -out rsa-leaf.der

# The same server key signed with MD5, and a version 1 certificate without extensions.
openssl x509 -req -in "$tmp/leaf.csr" -CA rsa-ca.der -CAform DER -CAkey "$tmp/ca.pem" -md5 -days 400 \
  -set_serial 7 -outform DER -out rsa-leaf-md5.der

# A certificate with multi-valued names, T61String/BMPString values, an IP address, a directory name and a
# registered id in its alternative name, and a validity ending in the 2050s (GeneralizedTime).
cat > "$tmp/names.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
string_mask = default
utf8 = yes
[dn]
CN = Zoë
OU = Жук
O = Plain Org
[ext]
subjectAltName = IP:192.0.2.7, dirName:dirsect, RID:1.2.3.4, DNS:names.example.org
certificatePolicies = 1.2.3.4.5, @pol
privateKeyUsagePeriod = DER:30:22:80:0f:32:30:32:34:30:31:30:32:30:33:30:34:30:35:5a:81:0f:32:30:33:30:30:36:30:37:30:38:30:39:31:30:5a
[dirsect]
C = FR
O = Dir Org
CN = dir name
[pol]
policyIdentifier = 1.3.6.1.4.1.99999.1
CPS.1 = "http://cps.example.org/"
userNotice.1 = @notice
[notice]
explicitText = "Notice text"
organization = "Notice Org"
noticeNumbers = 1, 2, 3
CNF
openssl req -new -x509 -config "$tmp/names.cnf" -extensions ext -key "$tmp/leaf.pem" -sha1 -days 12000 \
  -multivalue-rdn -subj "/CN=Zoë+O=Multi/OU=Жук/C=DE" -utf8 -set_serial 1 -outform DER -out names.der

# DSA: the key in its traditional six-INTEGER form and in PKCS#8, and a self-signed certificate.
openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -pkeyopt dsa_paramgen_q_bits:160 \
  -out "$tmp/dsap.pem" 2>/dev/null
openssl gendsa -out "$tmp/dsa.pem" "$tmp/dsap.pem" 2>/dev/null
openssl dsa -in "$tmp/dsa.pem" -outform DER -out dsa-key.der 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in "$tmp/dsa.pem" -outform DER -out dsa-key-pkcs8.der
openssl req -new -x509 -key "$tmp/dsa.pem" -sha1 -days 365 -subj "/CN=DSA Test/O=Zandrovik" \
  -set_serial 2 -outform DER -out dsa-self.der

# A self-signed certificate whose basicConstraints holds a BOOLEAN in constructed form (21 02 01 00).
openssl req -x509 -newkey rsa:1024 -nodes -keyout "$tmp/bc.pem" -days 2 -subj /CN=localhost \
  -addext "2.5.29.19=critical,DER:30:04:21:02:01:00" -outform DER -out bc-constructed-boolean.der 2>/dev/null
