#!/usr/bin/env bash
# Makes the revocation-list, PKCS#7 and PKCS#12 fixtures with the openssl command line from the committed
# CA, server and DSA keys and certificates (make-fixtures.sh). The files are committed; run this only to
# renew them, after make-fixtures.sh when the keys change.
set -euo pipefail
cd "$(dirname "$0")"
export OPENSSL_CONF=/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

openssl x509 -inform DER -in rsa-ca.der -out "$tmp/ca.pem"
openssl rsa -inform DER -in rsa-ca-pkcs1.der -out "$tmp/ca.key" 2>/dev/null
openssl x509 -inform DER -in rsa-leaf.der -out "$tmp/leaf.pem"
openssl rsa -inform DER -in rsa-leaf-pkcs1.der -out "$tmp/leaf.key" 2>/dev/null
openssl x509 -inform DER -in dsa-self.der -out "$tmp/dsa.pem"
openssl dsa -inform DER -in dsa-key.der -out "$tmp/dsa.key" 2>/dev/null

# ---- revocation lists of the CA ----
# The database lists the server certificate (revoked for key compromise), serial 05 (superseded) and a
# valid serial 06 that the list must not name.
subject="/C=DE/ST=Niedersachsen/L=Zoe Stadt/O=Zandrovik Test/CN=x"
printf 'R\t280116143804Z\t261201000000Z,keyCompromise\t0123456789ABCDEF01\tunknown\t%s\n' "$subject" >"$tmp/index.txt"
printf 'R\t280116143804Z\t261202000000Z,superseded\t05\tunknown\t%s\n' "$subject" >>"$tmp/index.txt"
printf 'V\t280116143804Z\t\t06\tunknown\t%s\n' "$subject" >>"$tmp/index.txt"
echo 1234 >"$tmp/crlnumber"
cat >"$tmp/ca.cnf" <<CNF
[ca]
default_ca = ca
[ca]
database = $tmp/index.txt
crlnumber = $tmp/crlnumber
default_md = sha1
default_crl_days = 30
[crl_ext]
authorityKeyIdentifier = keyid:always
issuerAltName = email:crl@example.org
[delta_ext]
authorityKeyIdentifier = keyid:always, issuer:always
2.5.29.27 = critical, DER:02:02:12:34
CNF
openssl ca -config "$tmp/ca.cnf" -gencrl -cert "$tmp/ca.pem" -keyfile "$tmp/ca.key" -crlexts crl_ext \
  -out "$tmp/crl.pem" 2>/dev/null
openssl crl -in "$tmp/crl.pem" -outform DER -out crl-revoked.der
echo 1235 >"$tmp/crlnumber"
openssl ca -config "$tmp/ca.cnf" -gencrl -cert "$tmp/ca.pem" -keyfile "$tmp/ca.key" -crlexts delta_ext \
  -out "$tmp/delta.pem" 2>/dev/null
openssl crl -in "$tmp/delta.pem" -outform DER -out crl-delta.der

# ---- PKCS#7 ----
printf 'Zandrovik signed text\r\n' >"$tmp/msg.txt"
# Certificate bags: two certificates, then the same with the revocation list.
openssl crl2pkcs7 -nocrl -certfile "$tmp/ca.pem" -certfile "$tmp/leaf.pem" -outform DER -out p7-certs.der
openssl crl2pkcs7 -in "$tmp/crl.pem" -certfile "$tmp/leaf.pem" -outform DER -out p7-certs-crl.der
# Signed data with the content inside and authenticated attributes; the same without attributes, detached.
openssl smime -sign -in "$tmp/msg.txt" -signer "$tmp/leaf.pem" -inkey "$tmp/leaf.key" -certfile "$tmp/ca.pem" \
  -md sha1 -nodetach -binary -outform DER -out p7-signed.der
openssl cms -sign -in "$tmp/msg.txt" -signer "$tmp/leaf.pem" -inkey "$tmp/leaf.key" -md sha1 -noattr \
  -binary -outform DER -out p7-signed-detached.der
# Enveloped data for the server certificate, digested data and encrypted data.
openssl smime -encrypt -des3 -in "$tmp/msg.txt" -binary -outform DER -out p7-enveloped.der "$tmp/leaf.pem"
openssl cms -digest_create -in "$tmp/msg.txt" -md sha1 -binary -outform DER -out p7-digested.der
openssl cms -EncryptedData_encrypt -in "$tmp/msg.txt" -des3 -secretkey 000102030405060708090a0b0c0d0e0f1011121314151617 \
  -binary -outform DER -out p7-encrypted.der

# ---- PKCS#12 (password "Geheim-42") ----
pw=pass:Geheim-42
# The older algorithms: key with triple DES and certificates with RC2-40 (the legacy defaults).
openssl pkcs12 -export -legacy -in "$tmp/leaf.pem" -inkey "$tmp/leaf.key" -certfile "$tmp/ca.pem" \
  -passout "$pw" -out p12-legacy.p12
# DSA key with RC2-128, certificate with RC4-128.
openssl pkcs12 -export -legacy -in "$tmp/dsa.pem" -inkey "$tmp/dsa.key" -keypbe PBE-SHA1-RC2-128 \
  -certpbe PBE-SHA1-RC4-128 -passout "$pw" -out p12-dsa.p12
# Key with RC4-40, certificate with RC2-40, no MAC.
openssl pkcs12 -export -legacy -in "$tmp/leaf.pem" -inkey "$tmp/leaf.key" -keypbe PBE-SHA1-RC4-40 \
  -certpbe PBE-SHA1-RC2-40 -nomac -passout "$pw" -out p12-nomac.p12
# An unencrypted key bag, and the PBES2/AES algorithms of today's openssl: neither is read.
openssl pkcs12 -export -legacy -in "$tmp/leaf.pem" -inkey "$tmp/leaf.key" -keypbe NONE -certpbe PBE-SHA1-3DES \
  -passout "$pw" -out p12-keybag.p12
openssl pkcs12 -export -in "$tmp/leaf.pem" -inkey "$tmp/leaf.key" -passout "$pw" -out p12-aes.p12
