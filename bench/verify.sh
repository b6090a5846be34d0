#!/usr/bin/env bash
# verify: `diravor verify` of the stored patch against reading it with cat.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
large_data
warm "$patch_n"
race verify : "'$diravor' verify '$patch_n'" "cat '$patch_n'"
