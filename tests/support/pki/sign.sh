#!/usr/bin/env bash
# Signs a PE file or a cabinet with a certificate of the test PKI (make-pki.sh), through osslsigncode.
# Usage: sign.sh PKIDIR CERT IN OUT [options]
#   CERT               codesign, codesign-expired, codesign-revoked, ... (a name from make-pki.sh)
#   --hash H           sha1 | sha256 (default) | sha384 | sha512
#   --stamp UNIXTIME   RFC 3161 time stamp made offline at that time (default: 2020-09-13)
#   --tsa NAME         the time-stamping certificate (default: tsa)
#   --no-stamp         no time stamp at all
#   --countersign URL  a legacy countersignature from an Authenticode time-stamp server
#   --nest             add a nested signature to an already signed IN
set -euo pipefail
pki=${1:?usage: sign.sh PKIDIR CERT IN OUT [options]}
cert=${2:?}; in=${3:?}; out=${4:?}
shift 4
hash=sha256; stamp=1600000000; tsa=tsa; nest=(); url=""
while [ $# -gt 0 ]; do
  case "$1" in
    --hash) hash=$2; shift 2 ;;
    --stamp) stamp=$2; shift 2 ;;
    --tsa) tsa=$2; shift 2 ;;
    --no-stamp) stamp=""; shift ;;
    --countersign) url=$2; stamp=""; shift 2 ;;
    --nest) nest=(-nest); shift ;;
    *) echo "sign.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
stamping=()
if [ -n "$stamp" ]; then
  stamping=(-TSA-certs "$pki/$tsa-chain.pem" -TSA-key "$pki/$tsa.key" -TSA-time "$stamp")
elif [ -n "$url" ]; then
  stamping=(-t "$url")
fi
rm -f "$out"
osslsigncode sign "${nest[@]}" -certs "$pki/$cert-chain.pem" -key "$pki/$cert.key" -h "$hash" \
  "${stamping[@]}" -in "$in" -out "$out" >/dev/null
