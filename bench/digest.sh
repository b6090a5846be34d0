#!/usr/bin/env bash
# digest: `diravor digest` against `openssl dgst -sha1` on one cached file of
# $BENCH_MB MiB of random bytes.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

random_file() { head -c $((bench_mb << 20)) /dev/urandom >"$1"; }
data=$(cached "digest-${bench_mb}m.bin" random_file)
warm "$data"

ours=$("$diravor" digest "$data" | cut -c1-40)
reference=$(openssl dgst -sha1 -r "$data" | cut -c1-40)
if [ "$ours" != "$reference" ]; then
  echo "digest.sh: digests differ: $ours vs $reference" >&2
  exit 1
fi
race digest : "'$diravor' digest '$data'" "openssl dgst -sha1 '$data'"
