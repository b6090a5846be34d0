#!/usr/bin/env bash
# Times `diravor digest` beside `openssl dgst -sha1` on one cached 512 MiB
# file, interleaved, best of 3, and prints: digest ours_s reference_s ratio
# usage: bench/digest.sh [BUILD_DIR]   (default build; run ./run build first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
diravor=$build/bin/diravor
[ -x "$diravor" ] || { echo "digest.sh: $diravor not built" >&2; exit 1; }

data_dir=$build/bench-data
data=$data_dir/digest-512m.bin
if [ ! -f "$data" ]; then
  mkdir -p "$data_dir"
  head -c $((512 << 20)) /dev/urandom >"$data.tmp"
  mv "$data.tmp" "$data"
fi
cat "$data" >/dev/null  # into the page cache before either tool runs

ours=$("$diravor" digest "$data" | cut -c1-40)
reference=$(openssl dgst -sha1 -r "$data" | cut -c1-40)
if [ "$ours" != "$reference" ]; then
  echo "digest.sh: digests differ: $ours vs $reference" >&2
  exit 1
fi

# Seconds one command takes, to the nanosecond clock.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $((end - start))
}

best_ours=
best_reference=
for _ in 1 2 3; do
  t=$(seconds "$diravor" digest "$data")
  [ -z "$best_ours" ] || [ "$t" -lt "$best_ours" ] && best_ours=$t
  t=$(seconds openssl dgst -sha1 "$data")
  [ -z "$best_reference" ] || [ "$t" -lt "$best_reference" ] && best_reference=$t
done
awk -v o="$best_ours" -v r="$best_reference" \
  'BEGIN { printf "digest %.3f %.3f %.2f\n", o / 1e9, r / 1e9, o / r }'
