#!/usr/bin/env bash
# apply-z, apply-n: `diravor apply` of a patch replacing every file of the
# old tree, against unzip of the new files (Z) and cp followed by sha1sum (N),
# each onto a fresh copy of the old tree.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
large_data
install=$bench_data/install
prepare() { fresh_copy "$large_old" "$install"; }
warm "$patch_z" "$large_zip"
race apply-z prepare "'$diravor' apply '$patch_z' '$install/'" "unzip -o -q '$large_zip' -d '$install'"
warm "$patch_n" "$large_new"
race apply-n prepare "'$diravor' apply '$patch_n' '$install/'" \
  "cp -r '$large_new/.' '$install/' && find '$install' -type f -exec sha1sum {} + >/dev/null"
rm -rf "$install"
