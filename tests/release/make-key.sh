#!/usr/bin/env bash
# Makes a throwaway certificate authority and a code-signing certificate
# issued by it, for signing test releases; nothing of it is kept in the tree.
#   make-key.sh DIR
# DIR gets ca.pem (the authority, to verify against), sign.p12 (the signing
# certificate with its key and the authority), password (the PKCS#12 file's
# password) and other-ca.pem (an unrelated authority).
# The certificates are valid from 2000 on, so that a signing time taken from
# any commit falls inside their validity.
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir/ca"
cd "$dir"
umask 077

cat >ca/openssl.cnf <<'CNF'
[ca]
default_ca = test_ca
[test_ca]
dir = ca
database = ca/index.txt
new_certs_dir = ca
serial = ca/serial
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
[any]
commonName = supplied
organizationName = optional
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
: >ca/index.txt
echo 01 >ca/serial

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out ca/ca.key 2>/dev/null
openssl req -new -key ca/ca.key -subj "/O=Zembra tests/CN=Zembra test authority" -out ca/ca.csr
openssl ca -batch -config ca/openssl.cnf -selfsign -keyfile ca/ca.key -in ca/ca.csr \
  -extensions root -startdate 20000101000000Z -enddate 20991231235959Z -notext \
  -out ca.pem 2>/dev/null

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out ca/sign.key 2>/dev/null
openssl req -new -key ca/sign.key -subj "/O=Zembra tests/CN=Zembra test publisher" -out ca/sign.csr
openssl ca -batch -config ca/openssl.cnf -cert ca.pem -keyfile ca/ca.key -in ca/sign.csr \
  -extensions signer -startdate 20000101000000Z -enddate 20991231235959Z -notext \
  -out ca/sign.pem 2>/dev/null

# A password of this run only.
openssl rand -hex 16 | tr -d '\n' >password
openssl pkcs12 -export -inkey ca/sign.key -in ca/sign.pem -certfile ca.pem \
  -name "Zembra test publisher" -passout file:password -out sign.p12
# An authority that issued nothing here: verifying against it must fail.
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca/other.key -subj "/CN=Another authority" \
  -days 2 -out other-ca.pem 2>/dev/null
rm -rf ca
