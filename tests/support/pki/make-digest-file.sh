#!/usr/bin/env bash
# Makes a digest file: a signed one-file cabinet holding the line "2,<SHA-256 of TARGET>".
# Usage: make-digest-file.sh PKIDIR TARGET OUT [--line TEXT] [sign.sh options]
#   --line TEXT   store TEXT instead of the digest line (for malformed-line tests)
set -euo pipefail
pki=${1:?usage: make-digest-file.sh PKIDIR TARGET OUT [--line TEXT] [sign options]}
target=${2:?}; out=${3:?}
shift 3
line=""
if [ "${1:-}" = "--line" ]; then line=$2; shift 2; fi
[ -n "$line" ] || line="2,$(sha256sum "$target" | cut -d' ' -f1)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s' "$line" > "$work/digest.txt"
(cd "$work" && gcab -c -n unsigned.cab digest.txt)
"$(dirname "$0")/sign.sh" "$pki" codesign "$work/unsigned.cab" "$out" "$@"
