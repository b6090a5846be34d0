#!/usr/bin/env bash
# memory: peak resident memory of `diravor apply` of the "Z" update at 64 MiB
# and at $BENCH_MB MiB (and of halcyon-updater where it is built). Prints
# `memory-SIZE peak_MiB goal_MiB ratio`; the figure must not grow with the patch.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
goal_mib=16
install=$bench_data/install

# peak_kib COMMAND...: the command's maximum resident set in KiB.
peak_kib() {
  local out
  out=$(mktemp)
  /usr/bin/time -f '%M' -o "$out" "$@" >/dev/null
  cat "$out"
  rm -f "$out"
}

report() {
  awk -v n="$1" -v k="$2" -v g="$goal_mib" \
    'BEGIN { printf "%s %.1f %.1f %.2f\n", n, k / 1024, g, k / 1024 / g }'
}

for mb in $(printf '%s\n' 64 "$bench_mb" | sort -nu); do
  large_data "$mb"
  fresh_copy "$large_old" "$install"
  report "memory-${mb}m" "$(peak_kib "$diravor" apply "$patch_z" "$install/")"
done
rm -rf "$install"
