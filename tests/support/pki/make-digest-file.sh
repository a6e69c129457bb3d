#!/usr/bin/env bash
# Makes a digest file: a signed one-file cabinet holding the line "2,<SHA-256 of TARGET>".
# Usage: make-digest-file.sh PKIDIR TARGET OUT [--line TEXT] [--cert NAME] [sign.sh options]
#   --line TEXT   store TEXT instead of the digest line (for malformed-line tests)
#   --cert NAME   sign with another certificate of the test PKI (default: codesign)
set -euo pipefail
pki=${1:?usage: make-digest-file.sh PKIDIR TARGET OUT [--line TEXT] [--cert NAME] [sign options]}
target=${2:?}; out=${3:?}
shift 3
line=""
cert=codesign
while [ $# -gt 0 ]; do
  case "$1" in
    --line) line=$2; shift 2 ;;
    --cert) cert=$2; shift 2 ;;
    *) break ;;
  esac
done
[ -n "$line" ] || line="2,$(sha256sum "$target" | cut -d' ' -f1)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s' "$line" > "$work/digest.txt"
(cd "$work" && gcab -c -n unsigned.cab digest.txt)
"$(dirname "$0")/sign.sh" "$pki" "$cert" "$work/unsigned.cab" "$out" "$@"
