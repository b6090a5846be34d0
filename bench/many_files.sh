#!/usr/bin/env bash
# many-files: `diravor apply` of many small "Z" files into an empty install,
# against unzip of the same files.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
small_data
install=$bench_data/install-small
prepare() { rm -rf "$install"; mkdir -p "$install"; sync; }
warm "$small_patch" "$small_zip"
race many-files prepare "'$diravor' apply '$small_patch' '$install/'" "unzip -o -q '$small_zip' -d '$install'"
rm -rf "$install"
