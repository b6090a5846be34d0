#!/usr/bin/env bash
# memory: peak resident memory of `diravor apply` and of halcyon-updater
# (console view) applying the "Z" update at each size of BENCH_MEMORY_MB
# (default 64 and 512 MiB).
# Prints `memory-PROGRAM-SIZE peak_MiB goal_MiB ratio`; the figure must not
# grow with the patch.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
goal_mib=8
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

updater=$bench_build/bin/halcyon-updater
argblock=$bench_build/bin/argblock
work=$bench_data/updater-run

# updater_peak_kib PATCH: the updater applies PATCH to $install on the console,
# answering yes; it deletes applied patches, so it gets a link to it.
updater_peak_kib() {
  rm -rf "$work"
  mkdir -p "$work/locks" "$work/documents"
  ln "$1" "$work/update.patch"
  printf '%s\r\n' "$work/update.patch" >"$work/patches.txt"
  printf '0' >"$work/version.txt"
  local block
  block=$("$argblock" encode Repository=bench "InstallDir=$install/" "PatchList=$work/patches.txt" \
    "VersionFile=$work/version.txt" "StoreDir=$work/store" RebootModule=/bin/true RebootArgs=)
  HALCYON_UI=console HALCYON_ANSWER=yes HALCYON_LOCK_DIR=$work/locks XDG_DOCUMENTS_DIR=$work/documents \
    peak_kib "$updater" "$block" 2>/dev/null
  if [ -e "$work/update.patch" ]; then
    echo "memory.sh: halcyon-updater did not apply the patch" >&2
    exit 1
  fi
}

for mb in ${BENCH_MEMORY_MB:-64 512}; do
  large_data "$mb"
  fresh_copy "$large_old" "$install"
  report "memory-diravor-${mb}m" "$(peak_kib "$diravor" apply "$patch_z" "$install/")"
  if [ -x "$updater" ] && [ -x "$argblock" ]; then
    fresh_copy "$large_old" "$install"
    report "memory-updater-${mb}m" "$(updater_peak_kib "$patch_z")"
  fi
done
rm -rf "$install" "$work"
