#!/usr/bin/env bash
# Builds a small PE32+ program with MinGW: make-pe.sh OUT [OVERLAY_MIB]
# With OVERLAY_MIB, that many MiB of pseudo-random bytes follow the image (a large package).
set -euo pipefail
out=${1:?usage: make-pe.sh OUT [OVERLAY_MIB]}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'int main(void) { return 0; }\n' > "$work/main.c"
x86_64-w64-mingw32-gcc -s -O2 -o "$work/main.exe" "$work/main.c"
if [ -n "${2:-}" ]; then
  # Deterministic pseudo-random bytes, much faster than /dev/urandom.
  openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f -iv 00000000000000000000000000000000 \
    -in <(head -c "$(( $2 * 1024 * 1024 ))" /dev/zero) >> "$work/main.exe"
fi
mv "$work/main.exe" "$out"
