#!/usr/bin/env bash
# Feeds every truncation and every single-bit flip of a small real patch to
# "diravor verify" and "diravor apply" (the test run samples the flips).
# usage: tools/diravor/sweep.sh [BUILD_DIR]   (default: build; build-asan for the sanitizer build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
if [[ ! -x "$build/bin/patch_tests" || ! -x "$build/bin/diravor" ]]; then
  echo "sweep: build first (./run build)" >&2
  exit 2
fi
HALCYON_PATCH_SWEEP=full exec "$build/bin/patch_tests" --gtest_filter='PatchSweepTest.Program*'
