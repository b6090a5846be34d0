#!/usr/bin/env bash
# crashtest.sh [KILLS]: kills halcyon-updater with SIGKILL at random moments
# of a three-patch update and starts it again with the same argument block, as
# the launcher would, until the follow-on module starts. Each time that
# happens the install must be byte for byte the last version, the version file
# and the patch list must say so, no ".tmp" / ".tmp2" file nor applied patch
# file may be left, and nothing outside the install and the update's own state may have changed.
# Then the install is reset to the first version and the next round begins,
# until KILLS kills (default 200) have landed.
#
# Environment: CRASHTEST_BYTES (size of the large files, default 8 MiB),
# CRASHTEST_SEED (random seed, default from the clock), CRASHTEST_KEEP=1
# keeps the working folder. ./run crashtest builds everything first.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=${HALCYON_BIN_DIR:-$root/build/bin}
# shellcheck source=tools/crashtest/releases.sh
. "$here/releases.sh"

kills_wanted=${1:-200}
bytes=${CRASHTEST_BYTES:-$((8 << 20))}
seed=${CRASHTEST_SEED:-$(( $(date +%s) % 32768 ))}
RANDOM=$seed
# A round lets the update finish after this many kills, so every round ends.
max_kills_per_round=12

for program in halcyon-updater halcyon-echo-module halcyon-sample-tree diravor argblock; do
  [ -x "$bin/$program" ] || { echo "crashtest: $bin/$program is missing; run ./run crashtest" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/halcyon-crashtest.XXXXXX")
cleanup() {
  if [ "${CRASHTEST_KEEP:-0}" = 1 ] || [ "${failed:-0}" = 1 ]; then
    echo "crashtest: working folder kept: $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
fail() {
  failed=1
  echo "crashtest: FAILED: $*" >&2
  [ -s "${last_log:-}" ] && { echo "crashtest: last updater screen ($last_log):" >&2; tail -n 15 "$last_log" >&2; }
  exit 1
}

install=$work/install
patch_list=$work/patches.txt
version_file=$work/version.txt
echo_file=$work/follow-on.txt
logs=$work/logs
mkdir -p "$logs" "$work/locks" "$work/documents" "$work/registry" "$work/pristine"
echo "crashtest: seed $seed, large files of $bytes bytes, working in $work"
make_releases "$work/releases" "$bytes"
for v in 1 2 3; do
  "$bin/diravor" create --from "$work/releases/v$((v - 1))" "$work/releases/v$v" "$work/pristine/v$v.patch" \
    >"$logs/create-v$v.txt" || fail "diravor create v$v"
done
make_neighbours "$work"

block=$("$bin/argblock" encode Repository=crashtest "InstallDir=$install" \
  "PatchList=$patch_list" "VersionFile=$version_file" "StoreDir=$work/store" \
  "RebootModule=$bin/halcyon-echo-module" 'RebootArgs=SESSION_ID "crash test" LANG en')

export HALCYON_UI=console HALCYON_ANSWER=yes HALCYON_LOCK_DIR=$work/locks \
  HALCYON_ECHO_FILE=$echo_file HALCYON_REGISTRY_ROOT=$work/registry \
  XDG_DOCUMENTS_DIR=$work/documents
unset DISPLAY WAYLAND_DISPLAY LC_ALL LC_MESSAGES

# The updater as the launcher starts it, with the texts in English.
updater() { exec env LANG=en_US.UTF-8 "$bin/halcyon-updater" "$block"; }

# Everything in the working folder but the install, the update's state files,
# the patches it consumes, its lock folder, the follow-on module's file and
# our logs: each path with its kind and mode, and the digest of each file.
snapshot() {
  (cd "$work" &&
    find . \( -path ./install -o -path ./locks -o -path ./logs \
        -o -path ./patches.txt -o -path ./patches.txt.tmp \
        -o -path ./patches.txt.applied -o -path ./patches.txt.applied.tmp \
        -o -path ./version.txt -o -path ./version.txt.tmp -o -path ./version.txt.updating \
        -o -path './v?.patch' -o -path ./follow-on.txt \) -prune -o -printf '%p %y %m\n' |
      sort >"$logs/listing.txt" &&
    sed -n 's/^\(.*\) f [0-7]*$/\1/p' "$logs/listing.txt" | tr '\n' '\0' | xargs -0 -r sha1sum &&
    cat "$logs/listing.txt")
}

reset_install() {
  rm -rf "$install" "$echo_file" "$work/store" "$work"/patches.txt* "$work"/version.txt*
  cp -a "$work/releases/v0" "$install"
  cp "$work/pristine"/v?.patch "$work/"
  printf '%s\r\n' "$work/v1.patch" "$work/v2.patch" "$work/v3.patch" >"$patch_list"
  printf '0' >"$version_file"
}

# The follow-on module is started detached: give it time to leave its file.
wait_for_follow_on() {
  for _ in $(seq 100); do [ -e "$echo_file" ] && return; sleep 0.1; done
}

temporaries_in() { find "$1" \( -name '*.tmp' -o -name '*.tmp2' \) -print; }

check_round() {
  local round=$1 v
  local difference
  difference=$(diff -rq "$work/releases/v3" "$install" 2>&1) || fail "round $round: the install is not version 3: $(head -n 3 <<<"$difference")"
  [ "$(cat "$version_file")" = 3 ] || fail "round $round: version file says '$(cat "$version_file")', not 3"
  [ ! -s "$patch_list" ] || fail "round $round: patch list still names: $(tr '\r\n' '  ' <"$patch_list")"
  [ ! -e "$version_file.updating" ] || fail "round $round: the .updating marker is left"
  for v in 1 2 3; do
    [ ! -e "$work/v$v.patch" ] || fail "round $round: applied patch v$v.patch is left"
  done
  [ ! -e "$patch_list.applied" ] || fail "round $round: the record of applied patches is left"
  local left
  left=$(temporaries_in "$work")
  [ -z "$left" ] || fail "round $round: temporary files left: $left"
  [ "$(snapshot)" = "$before" ] || fail "round $round: files outside the install changed: $(diff <(echo "$before") <(snapshot) | head -n 5)"
  grep -qx 'SESSION_ID=crash test' "$echo_file" && grep -qx 'LANG=en' "$echo_file" ||
    fail "round $round: the follow-on module got: $(cat "$echo_file")"
}

# One clean update first: its length spreads the kill delays over a whole run.
reset_install
round_kills=0
before=$(snapshot)
last_log=$logs/clean.txt
start_ns=$(date +%s%N)
(updater) >"$last_log" 2>&1 || fail "clean run exited with $?"
delay_span=$(( ($(date +%s%N) - start_ns) / 1000000 ))
wait_for_follow_on
check_round 0
echo "crashtest: an uninterrupted update takes $delay_span ms"

kills=0 write_kills=0 open_kills=0 resumes=0 rounds=0
while [ "$kills" -lt "$kills_wanted" ]; do
  rounds=$((rounds + 1))
  reset_install
  round_kills=0 attempt=0
  while :; do
    attempt=$((attempt + 1))
    [ "$attempt" -gt 1 ] && resumes=$((resumes + 1))
    last_log=$logs/round$rounds-run$attempt.txt
    start_ns=$(date +%s%N)
    updater >"$last_log" 2>&1 &
    pid=$!
    status=0
    if [ "$round_kills" -lt "$max_kills_per_round" ] && [ "$kills" -lt "$kills_wanted" ]; then
      delay=$(( (RANDOM * 32768 + RANDOM) % delay_span ))
      sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
      # Open temporaries just before the kill: a write in progress.
      open=$(find "/proc/$pid/fd" \( -lname "$install/*.tmp" -o -lname "$install/*.tmp2" \) -printf '%l\n' 2>/dev/null | head -n 1 || true)
      kill -KILL "$pid" 2>/dev/null || true
    fi
    # (quietly: the shell would report the kill on stderr)
    { wait "$pid"; } 2>/dev/null || status=$?
    if [ "$status" -eq 137 ]; then
      kills=$((kills + 1)) round_kills=$((round_kills + 1))
      left=$(temporaries_in "$install")
      [ -n "$open" ] && open_kills=$((open_kills + 1))
      [ -n "$left" ] && write_kills=$((write_kills + 1))
      echo "round $rounds run $attempt: killed after $delay ms; open: ${open:-none}; left:" $left >>"$logs/kills.txt"
      # A kill after the update was done may have come after the follow-on
      # module started, before it left its file: wait for it, or a next run
      # would start on a finished install.
      if [ "$(cat "$version_file" 2>/dev/null)" = 3 ] && [ ! -e "$version_file.updating" ]; then
        wait_for_follow_on
      fi
      [ -e "$echo_file" ] && break
      continue
    fi
    [ "$status" -eq 0 ] || fail "round $rounds: the updater exited with $status"
    ! grep -q 'Error' "$last_log" || fail "round $rounds: the updater reported an error"
    # A whole update that ran unkilled is the best measure of the next one.
    [ "$attempt" -eq 1 ] && delay_span=$(( ($(date +%s%N) - start_ns) / 1000000 ))
    # A run that ends by itself must have finished the update.
    wait_for_follow_on
    [ -e "$echo_file" ] && break
    fail "round $rounds: the updater ended but did not start the follow-on module"
  done
  check_round "$rounds"
  echo "crashtest: round $rounds: $round_kills kills, install is version 3 (total $kills kills)"
done

echo "crashtest: $kills kills, $write_kills inside a file write ($open_kills with a temporary file open" \
  "just before), $resumes resumes, $rounds rounds: PASSED"
