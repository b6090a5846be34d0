#!/usr/bin/env bash
# crc: Crc32 against zlib's crc32 over the same buffer, from crc_benchmark
# (Google Benchmark; absent when the library is not installed).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
benchmark=$bench_build/bin/crc_benchmark
if [ ! -x "$benchmark" ]; then
  echo "crc.sh: $benchmark not built (libbenchmark-dev missing?)" >&2
  exit 0
fi
# Seconds per pass over the 64 MiB buffer, the median of 3 repetitions.
"$benchmark" --benchmark_format=csv --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true 2>/dev/null |
  awk -F, '$1 == "\"BM_Crc32_median\"" { o = $3 }
           $1 == "\"BM_ZlibCrc32_median\"" { r = $3 }
           END { printf "crc %.4f %.4f %.2f\n", o / 1e3, r / 1e3, o / r }'
