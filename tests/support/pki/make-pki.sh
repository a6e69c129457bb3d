#!/usr/bin/env bash
# Makes a throw-away test PKI in OUTDIR (keys never leave it; nothing here is committed):
#   roots/               a "system CA folder" holding the trusted test root and decoy roots
#   root.pem             trusted test root: sha384WithRSA, keyCertSign, name with "GlobalSign"
#   root-digicert.pem, root-sectigo.pem, root-usertrust.pem
#                        roots like root.pem whose names hold the other words of the system-root
#                        filter (not in roots/)
#   other-root.pem       a root that no store trusts
#   codesign*.pem/.key   code-signing certificates (see the table below)
#   ca-revoked.pem/.key  an intermediate CA under root.pem with the revoked serial number
#   ca-serverauth.pem/.key an intermediate CA under root.pem limited to server authentication
#   tsa.pem/.key         time-stamping certificate (critical EKU timeStamping) under root.pem
#   tsa-expired.pem/.key the same, valid only in 2015
#   tsa-chain.pem        tsa.pem followed by root.pem, for osslsigncode -TSA-certs
#   other-tsa.pem/.key   time-stamping certificate under other-root.pem
# Usage: make-pki.sh OUTDIR    (does nothing when OUTDIR/.complete exists)
set -euo pipefail
out=${1:?usage: make-pki.sh OUTDIR}
[ -f "$out/.complete" ] && exit 0
rm -rf "$out"
mkdir -p "$out/roots" "$out/ca"
cd "$out"

# The serial number that the checker's built-in revocation list revokes.
revoked_serial=5C2A9E13D4F07B86A1E3C95D2F4B7A01
long_ago=20100101000000Z
far_ahead=20400101000000Z

key() { openssl genrsa -out "$1.key" 2048 2>/dev/null; }

# openssl ca wants a database; one per issuing root.
ca_config() {  # name
  mkdir -p "ca/$1/new"
  : > "ca/$1/index.txt"
  cat > "ca/$1/ca.cnf" <<CNF
[ca]
default_ca = this
[this]
dir = ca/$1
database = \$dir/index.txt
new_certs_dir = \$dir/new
serial = \$dir/serial
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
[anything]
countryName = optional
stateOrProvinceName = optional
localityName = optional
organizationName = optional
organizationalUnitName = optional
commonName = optional
[codesign]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[serverauth]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth,clientAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[noeku]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[subca_serverauth]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[tsa]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[subca]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[root]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[root_serverauth]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
CNF
}

# self_signed NAME SUBJECT DIGEST EXTENSIONS
self_signed() {
  key "$1"
  ca_config "$1"
  openssl req -new -key "$1.key" -subj "$2" -out "ca/$1/req.csr"
  echo 01 > "ca/$1/serial"
  openssl ca -batch -config "ca/$1/ca.cnf" -selfsign -keyfile "$1.key" -in "ca/$1/req.csr" \
    -out "$1.pem" -notext -md "$3" -extensions "$4" -startdate $long_ago -enddate $far_ahead \
    2>/dev/null
}

# issue NAME ISSUER SUBJECT EXTENSIONS SERIAL START END
issue() {
  key "$1"
  openssl req -new -key "$1.key" -subj "$3" -out "ca/$2/$1.csr"
  echo "$5" > "ca/$2/serial"
  openssl ca -batch -config "ca/$2/ca.cnf" -cert "$2.pem" -keyfile "$2.key" -in "ca/$2/$1.csr" \
    -out "$1.pem" -notext -extensions "$4" -startdate "$6" -enddate "$7" -preserveDN 2>/dev/null
}

self_signed root "/C=BE/O=Test Signing Lab/CN=Test GlobalSign Code Signing Root" sha384 root
self_signed other-root "/C=JP/O=Nowhere Lab/CN=Untrusted Test Root" sha384 root
# Decoys in the system folder, each failing one filter of the system-root import.
self_signed decoy-sha256 "/C=BE/CN=Test GlobalSign SHA256 Root" sha256 root
self_signed decoy-serverauth "/C=BE/CN=Test GlobalSign Server Root" sha384 root_serverauth
self_signed decoy-name "/C=BE/CN=Test Plain Root" sha384 root
# Roots that pass every filter, one for each further word of the name filter.
self_signed root-digicert "/C=US/O=Test Signing Lab/CN=Test DigiCert Signing Root" sha512 root
self_signed root-sectigo "/C=GB/O=Test Signing Lab/CN=Test Sectigo Signing Root" sha384 root
self_signed root-usertrust "/C=US/O=Test Signing Lab/CN=Test USERTrust RSA Signing Root" sha384 root

issue codesign root "/C=JP/O=Tervik, Inc./CN=Tervik, Inc." codesign 1001 $long_ago $far_ahead
issue codesign-other-o root "/C=JP/O=Someone Else/CN=Tervik, Inc." codesign 1002 $long_ago $far_ahead
issue codesign-lowercase root "/C=JP/O=Tervik, Inc./CN=tervik, inc." codesign 1003 $long_ago $far_ahead
issue codesign-ou root "/C=JP/O=Other/OU=Tervik, Inc." codesign 1004 $long_ago $far_ahead
issue codesign-noname root "/C=JP/L=Tokyo" codesign 1005 $long_ago $far_ahead
issue codesign-someone root "/C=JP/O=Someone Else/CN=Someone Else" codesign 1007 $long_ago $far_ahead
# The maker's name on certificates for other purposes than code signing, and on none.
issue codesign-serverauth root "/C=JP/O=Tervik, Inc./CN=Tervik, Inc." serverauth 1009 \
  $long_ago $far_ahead
issue codesign-noeku root "/C=JP/O=Tervik, Inc./CN=Tervik, Inc." noeku 1010 $long_ago $far_ahead
issue codesign-ou-maker root "/C=JP/O=Tervik, Inc./OU=Tervik, Inc./CN=Someone Else" codesign 1008 \
  $long_ago $far_ahead
issue codesign-expired root "/C=JP/O=Tervik, Inc./CN=Tervik, Inc." codesign 1006 \
  20150101000000Z 20160101000000Z
issue codesign-revoked root "/C=JP/O=Tervik, Inc./CN=Tervik, Inc." codesign $revoked_serial \
  $long_ago $far_ahead
issue codesign-untrusted other-root "/C=JP/O=Tervik, Inc./CN=Tervik, Inc." codesign 2001 \
  $long_ago $far_ahead
issue tsa root "/C=BE/O=Test Signing Lab/CN=Test Time Stamping Signer" tsa 1100 $long_ago $far_ahead
issue tsa-expired root "/C=BE/O=Test Signing Lab/CN=Test Time Stamping Signer 2015" tsa 1101 \
  20150101000000Z 20160101000000Z
# The revoked serial number once more, now on a CA: the root's database forgets the signer's.
: > ca/root/index.txt
issue ca-revoked root "/C=BE/O=Test Signing Lab/CN=Test Revoked Intermediate CA" subca \
  $revoked_serial $long_ago $far_ahead
ca_config ca-revoked
issue codesign-under-revoked-ca ca-revoked "/C=JP/O=Tervik, Inc./CN=Tervik, Inc." codesign 3001 \
  $long_ago $far_ahead
issue ca-serverauth root "/C=BE/O=Test Signing Lab/CN=Test Server Intermediate CA" subca_serverauth \
  1200 $long_ago $far_ahead
ca_config ca-serverauth
issue codesign-under-serverauth-ca ca-serverauth "/C=JP/O=Tervik, Inc./CN=Tervik, Inc." codesign \
  4001 $long_ago $far_ahead
issue other-tsa other-root "/C=JP/O=Nowhere Lab/CN=Untrusted Time Stamping Signer" tsa 2100 \
  $long_ago $far_ahead

for name in codesign codesign-other-o codesign-lowercase codesign-ou codesign-noname \
            codesign-someone codesign-ou-maker codesign-expired codesign-revoked codesign-serverauth \
            codesign-noeku tsa tsa-expired; do
  cat "$name.pem" root.pem > "$name-chain.pem"
done
cat codesign-under-revoked-ca.pem ca-revoked.pem root.pem > codesign-under-revoked-ca-chain.pem
cat codesign-under-serverauth-ca.pem ca-serverauth.pem root.pem > \
  codesign-under-serverauth-ca-chain.pem
for name in codesign-untrusted other-tsa; do
  cat "$name.pem" other-root.pem > "$name-chain.pem"
done

cp root.pem decoy-sha256.pem decoy-serverauth.pem decoy-name.pem roots/
rm -rf ca
touch .complete
