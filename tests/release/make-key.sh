#!/usr/bin/env bash
# Makes a throwaway certificate authority and a code-signing certificate
# issued by it, for signing test releases; nothing of it is kept in the tree.
#   make-key.sh DIR
# DIR gets ca.pem (the authority, to verify against), sign.p12 (the signing
# certificate with its key and the authority), password (the PKCS#12 file's
# password) and other-ca.pem (an unrelated authority).
# For a token and other signers: sign.key (the signing key, PEM) and
# sign-chain.pem (its certificate, then the authority's).
# For a timestamp server: tsa.pem and tsa.key (a time-stamping certificate
# from the same authority).
# Certificates that must not sign, each as NAME.p12 (same password) and
# NAME-chain.pem with NAME.key: nopurpose (no code-signing purpose), expired
# (2000 to 2001) and future (from 2090 on).
# An authority below the root: intermediate.pem, ca-and-intermediate.pem (the
# root and it, as a ZEMBRA_SIGN_CAFILE), and a publisher it issued:
# chained.p12 (certificate, intermediate and root) and chained-leaf.p12 (the
# certificate alone).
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
[intermediate]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[signer]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[nopurpose]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[tsa]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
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

# issue NAME SUBJECT EXTENSIONS START END [ISSUER_PEM ISSUER_KEY]: NAME.key
# and ca/NAME.pem, from the root or the given authority
issue() {
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null
  openssl req -new -key "$1.key" -subj "/O=Zembra tests/CN=$2" -out "ca/$1.csr"
  openssl ca -batch -config ca/openssl.cnf -cert "${6:-ca.pem}" -keyfile "${7:-ca/ca.key}" -in "ca/$1.csr" \
    -extensions "$3" -startdate "$4" -enddate "$5" -notext -out "ca/$1.pem" 2>/dev/null
}
# A password of this run only.
openssl rand -hex 16 | tr -d '\n' >password
for name in sign nopurpose expired future; do
  case $name in
    sign) issue sign "Zembra test publisher" signer 20000101000000Z 20991231235959Z ;;
    nopurpose) issue nopurpose "Zembra test server" nopurpose 20000101000000Z 20991231235959Z ;;
    expired) issue expired "Zembra expired publisher" signer 20000101000000Z 20011231235959Z ;;
    future) issue future "Zembra future publisher" signer 20900101000000Z 20991231235959Z ;;
  esac
  cat "ca/$name.pem" ca.pem >"$name-chain.pem"
  openssl pkcs12 -export -inkey "$name.key" -in "ca/$name.pem" -certfile ca.pem \
    -name "$name" -passout file:password -out "$name.p12"
done
issue intermediate "Zembra test intermediate" intermediate 20000101000000Z 20991231235959Z
cp ca/intermediate.pem intermediate.pem
cat ca.pem intermediate.pem >ca-and-intermediate.pem
issue chained "Zembra chained publisher" signer 20000101000000Z 20991231235959Z intermediate.pem intermediate.key
openssl pkcs12 -export -inkey chained.key -in ca/chained.pem -certfile ca-and-intermediate.pem \
  -name chained -passout file:password -out chained.p12
openssl pkcs12 -export -inkey chained.key -in ca/chained.pem -name chained -passout file:password \
  -out chained-leaf.p12
issue tsa "Zembra test timestamps" tsa 20000101000000Z 20991231235959Z
cp ca/tsa.pem tsa.pem
# An authority that issued nothing here: verifying against it must fail.
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca/other.key -subj "/CN=Another authority" \
  -days 2 -out other-ca.pem 2>/dev/null
rm -rf ca
