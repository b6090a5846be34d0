# Shared by the bench scripts (source it): where things are, cached test data,
# and the interleaved best-of-3 race that prints `case ours_s reference_s ratio`.
#
# Environment:
#   BENCH_BUILD  build folder holding bin/diravor (default build-release)
#   BENCH_MB     size of the large data set in MiB (default 512)
#   BENCH_FILES  number of small files (default 100000)
#   BENCH_RUNS   runs per command, the best counts (default 3)
# CPU time (user + sys) of each best run goes to standard error as
# `# case cpu ours_s reference_s`, so the load of other processes can be told
# apart from our own work.

cd "$(dirname "${BASH_SOURCE[0]}")/.."
bench_build=${BENCH_BUILD:-build-release}
bench_mb=${BENCH_MB:-512}
bench_files=${BENCH_FILES:-100000}
bench_runs=${BENCH_RUNS:-3}
diravor=$bench_build/bin/diravor
bench_data=$bench_build/bench-data
[ -x "$diravor" ] || { echo "bench: $diravor not built (./run bench builds it)" >&2; exit 1; }
mkdir -p "$bench_data"

# cached NAME COMMAND...: runs COMMAND with the path $bench_data/NAME.tmp as its
# last argument unless $bench_data/NAME exists, then renames the result, so a
# cut-short generation is never taken for finished data. Prints the path.
cached() {
  local name=$1 path=$bench_data/$1
  shift
  if [ ! -e "$path" ]; then
    rm -rf "$path.tmp"
    "$@" "$path.tmp" >&2
    mv "$path.tmp" "$path"
  fi
  echo "$path"
}

# A tree of mixed compressible and incompressible content (bench/make_tree.py).
make_tree() { python3 bench/make_tree.py "$@"; }

# Into the page cache, so that both commands start from the same state.
warm() { find "$@" -type f -exec cat {} + >/dev/null; }

# measure OUT_PREFIX COMMAND...: runs COMMAND with its output discarded, then
# sets ${OUT_PREFIX}_wall (ns) and ${OUT_PREFIX}_cpu (s, user + sys).
measure() {
  local prefix=$1 times start end
  shift
  times=$(mktemp)
  start=$(date +%s%N)
  /usr/bin/time -f '%U %S' -o "$times" "$@" >/dev/null
  end=$(date +%s%N)
  printf -v "${prefix}_wall" '%s' $((end - start))
  printf -v "${prefix}_cpu" '%s' "$(awk '{ print $1 + $2 }' "$times")"
  rm -f "$times"
}

# race CASE PREPARE OURS REFERENCE: PREPARE (a function or ":") runs untimed
# before every timed command; OURS and REFERENCE are commands (strings run by
# bash). They alternate, the fastest of $bench_runs runs counts.
race() {
  local name=$1 prepare=$2 ours=$3 reference=$4
  local best_o= best_r= cpu_o= cpu_r= run_wall run_cpu
  for ((i = 0; i < bench_runs; i++)); do
    $prepare
    measure run bash -c "$ours"
    if [ -z "$best_o" ] || [ "$run_wall" -lt "$best_o" ]; then best_o=$run_wall cpu_o=$run_cpu; fi
    $prepare
    measure run bash -c "$reference"
    if [ -z "$best_r" ] || [ "$run_wall" -lt "$best_r" ]; then best_r=$run_wall cpu_r=$run_cpu; fi
  done
  awk -v n="$name" -v o="$best_o" -v r="$best_r" \
    'BEGIN { printf "%s %.3f %.3f %.2f\n", n, o / 1e9, r / 1e9, o / r }'
  echo "# $name cpu $cpu_o $cpu_r" >&2
}

# A fresh copy of a tree at a path, written out before the clock starts so
# that neither command pays for the other's dirty pages.
fresh_copy() {
  rm -rf "$2"
  cp -a "$1" "$2"
  sync
}

# The large data set of $1 MiB (default $bench_mb): 8 MiB files, an old and a
# new version of each. Sets large_old, large_new, patch_z, patch_n, large_zip.
large_data() {
  local mb=${1:-$bench_mb} count
  count=$(((mb + 7) / 8))
  large_old=$(cached "large-${mb}m-old" make_tree --count "$count" --min $((8 << 20)) --max $((8 << 20)) --seed 1)
  large_new=$(cached "large-${mb}m-new" make_tree --count "$count" --min $((8 << 20)) --max $((8 << 20)) --seed 2)
  patch_z=$(cached "large-${mb}m-z.patch" "$diravor" create --from "$large_old" "$large_new" --compress zlib)
  patch_n=$(cached "large-${mb}m-n.patch" "$diravor" create --from "$large_old" "$large_new" --compress none)
  large_zip=$(cached "large-${mb}m.zip" zip_tree "$large_new")
}

# zip_tree TREE OUT.zip: the tree's content at the top of the archive.
zip_tree() { (cd "$1" && zip -q -r - .) >"$2"; }

# The small-files data set: $bench_files files of 1-4 KiB. Sets small_new,
# small_patch (added into an empty install, "Z" blocks) and small_zip.
small_data() {
  small_new=$(cached "small-${bench_files}" make_tree --count "$bench_files" --min 1024 --max 4096 --seed 3)
  small_patch=$(cached "small-${bench_files}-z.patch" "$diravor" create "$small_new" --compress zlib)
  small_zip=$(cached "small-${bench_files}.zip" zip_tree "$small_new")
}
