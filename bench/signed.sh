#!/usr/bin/env bash
# apply-n-signed, apply-z-signed: `diravor apply --trusted-key` of the large
# patches, signed, against `diravor apply` of the same patches unsigned, each
# onto a fresh copy of the old tree. The ratio is what checking the signature
# and guarding the bytes between the two passes costs (goal: at most 1.10).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
large_data
install=$bench_data/install
secret=$bench_data/signing.secret
public=$bench_data/signing.pub
if [ ! -e "$public" ]; then
  rm -f "$secret" "$public"
  "$diravor" keygen "$secret" "$public" >&2
fi
# signed_copy PATCH OUT: a signed copy of the patch.
signed_copy() { cp "$1" "$2" && "$diravor" sign "$2" --key "$secret"; }
signed_z=$(cached "large-${bench_mb}m-z-signed.patch" signed_copy "$patch_z")
signed_n=$(cached "large-${bench_mb}m-n-signed.patch" signed_copy "$patch_n")
prepare() { fresh_copy "$large_old" "$install"; }
warm "$signed_z" "$patch_z"
race apply-z-signed prepare "'$diravor' apply '$signed_z' '$install/' --trusted-key '$public'" \
  "'$diravor' apply '$patch_z' '$install/'"
warm "$signed_n" "$patch_n"
race apply-n-signed prepare "'$diravor' apply '$signed_n' '$install/' --trusted-key '$public'" \
  "'$diravor' apply '$patch_n' '$install/'"
rm -rf "$install"
