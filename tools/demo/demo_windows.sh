#!/usr/bin/env bash
# The demo under Wine with the programs of the Windows zip: the sample install
# of `./run demo` (made by the Linux halcyon-sample-tree, the data is the same)
# patched from version 0 to 3 by the zip's diravor.exe and halcyon-updater.exe
# on the console, then compared byte for byte with version 3. ./run demo
# --windows builds and packs the programs and starts Wine first.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
zip=$root/dist/halcyon-updater-win64.zip
sample_tree=$root/build/bin/halcyon-sample-tree
work=$root/build-win/demo
rm -rf "$work"
mkdir -p "$work/programs" "$work/releases"
unzip -q "$zip" -d "$work/programs"
win() { winepath -w "$1"; }
run() { wine "$work/programs/$1.exe" "${@:2}"; }

echo "demo: making versions 0 to 3 of a sample install"
for v in 0 1 2 3; do "$sample_tree" "$work/releases/v$v" "$v" $((8 << 20)); done
echo "demo: building the patches with the zip's diravor.exe"
for v in 1 2 3; do
  run diravor create --from "$(win "$work/releases/v$((v - 1))")" "$(win "$work/releases/v$v")" \
    "$(win "$work/v$v.patch")" >/dev/null
done
cp -r "$work/releases/v0" "$work/install"
printf '%s\r\n' "$(win "$work/v1.patch")" "$(win "$work/v2.patch")" "$(win "$work/v3.patch")" \
  >"$work/patches.txt"
printf '0' >"$work/version.txt"
block=$(run argblock encode Repository=demo "InstallDir=$(win "$work/install")" \
  "PatchList=$(win "$work/patches.txt")" "VersionFile=$(win "$work/version.txt")" \
  "StoreDir=$(win "$work/store")" RebootModule= RebootArgs= | tr -d '\r')
echo "demo: starting the zip's halcyon-updater.exe on the console"
HALCYON_UI=console HALCYON_STATUS_FILE=$(win "$work/status.txt") \
  run halcyon-updater "$block" >"$work/updater-log.txt" </dev/null
echo "demo: the updater's status file says: $(tr -d '\r' <"$work/status.txt" | tr '\n' ' ')"
if diff -r "$work/releases/v3" "$work/install" >/dev/null; then
  echo "demo: the install is byte for byte version 3"
else
  echo "demo: the install differs from version 3"
  exit 1
fi
