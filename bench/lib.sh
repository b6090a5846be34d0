# Shared by the bench scripts (source it): where things are, cached test data,
# and the interleaved race that prints, for each case, the median, minimum and
# maximum of our time, the reference's time and their ratio.
#
# Environment:
#   BENCH_BUILD  build folder holding bin/diravor (default build-release)
#   BENCH_MB     size of the large data set in MiB (default 256)
#   BENCH_FILES  number of small files (default 20000)
#   BENCH_RUNS   runs per command, alternating with the reference (default 5)
# The median CPU time (user + sys) of each command goes to standard error as
# `# case cpu ours_s reference_s`, so the load of other processes can be told
# apart from our own work.

cd "$(dirname "${BASH_SOURCE[0]}")/.."
bench_build=${BENCH_BUILD:-build-release}
bench_mb=${BENCH_MB:-256}
bench_files=${BENCH_FILES:-20000}
bench_runs=${BENCH_RUNS:-5}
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
# bash). They alternate $bench_runs times each; a ratio is taken within each
# pair, so a drift of the machine's speed hits both sides of it. Prints
# `case ours_med ours_min ours_max ref_med ref_min ref_max ratio_med ratio_min ratio_max`.
race() {
  local name=$1 prepare=$2 ours=$3 reference=$4
  local walls_o=() walls_r=() cpus_o=() cpus_r=() run_wall run_cpu
  for ((i = 0; i < bench_runs; i++)); do
    $prepare
    measure run bash -c "$ours"
    walls_o+=("$run_wall") cpus_o+=("$run_cpu")
    $prepare
    measure run bash -c "$reference"
    walls_r+=("$run_wall") cpus_r+=("$run_cpu")
  done
  awk -v n="$name" -v o="${walls_o[*]}" -v r="${walls_r[*]}" '
    function sort(a, k,   i, j, t) {
      for (i = 2; i <= k; i++)
        for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    }
    function median(a, k) { return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2 }
    function stats(a, k, scale) {
      sort(a, k)
      return sprintf("%.3f %.3f %.3f", median(a, k) / scale, a[1] / scale, a[k] / scale)
    }
    BEGIN {
      k = split(o, wo, " "); split(r, wr, " ")
      for (i = 1; i <= k; i++) q[i] = wo[i] / wr[i]
      printf "%s %s %s %s\n", n, stats(wo, k, 1e9), stats(wr, k, 1e9), stats(q, k, 1)
    }'
  awk -v n="$name" -v o="${cpus_o[*]}" -v r="${cpus_r[*]}" '
    function median(s,   a, k, i, j, t) {
      k = split(s, a, " ")
      for (i = 2; i <= k; i++)
        for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
    }
    BEGIN { printf "# %s cpu %.2f %.2f\n", n, median(o), median(r) }' >&2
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
