#!/usr/bin/env bash
# Remakes the seeds of corpus/ with minisign: make_corpus.sh KEY.sec OTHER.sec, the two secret keys
# that `minisign -G -W -p <name>.pub -s <name>.sec` made once for the harness (only their public
# halves are kept, in minisign_fuzz.cpp; with new keys, put `base64 -w0 <name>.pub` there).
# A seed is a mode byte (0 key, 1 signature, 2 package and signature) and what that mode reads.
set -euo pipefail
key=$1 other=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'Corvellan 1.2.0 package\n' >package
minisign -S -s "$key" -m package -x prehashed.minisig -t "$(printf 'timestamp:1700000000\tfile:package\tversion:1.2.0')" </dev/null
minisign -S -l -s "$key" -m package -x legacy.minisig -t 'legacy comment' </dev/null
minisign -S -s "$other" -m package -x other.minisig -t 'other key comment' </dev/null
minisign -R -s "$key" -p key.pub
minisign -R -s "$other" -p other.pub
out=$here/corpus
mode() { printf "\\$(printf '%03o' "$1")"; }
{ mode 0; base64 -w0 key.pub; } >"$out/key"
{ mode 0; base64 -w0 other.pub; } >"$out/other_key"
{ mode 1; base64 -w0 prehashed.minisig; } >"$out/signature_prehashed"
{ mode 1; base64 -w0 legacy.minisig; } >"$out/signature_legacy"
# The package is 24 bytes (octal 030).
{ mode 2; printf '\030'; cat package; base64 -w0 prehashed.minisig; } >"$out/genuine_prehashed"
{ mode 2; printf '\030'; cat package; base64 -w0 legacy.minisig; } >"$out/genuine_legacy"
{ mode 2; printf '\030'; sed 's/1.2.0/1.2.1/' package; base64 -w0 prehashed.minisig; } >"$out/tampered_package"
{ mode 2; printf '\030'; cat package; sed 's/version:1.2.0/version:9.9.9/' prehashed.minisig | base64 -w0; } >"$out/tampered_comment"
{ mode 2; printf '\030'; cat package; base64 -w0 other.minisig; } >"$out/other_key_signature"
# A release's comment over another comment's global signature: it reads, and does not verify.
{ mode 1; sed 's/^trusted comment: .*/trusted comment: corvellan 1.2.0 linux-x86_64/' prehashed.minisig | base64 -w0; } >"$out/signature_release_comment"
