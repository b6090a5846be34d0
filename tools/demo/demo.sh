#!/usr/bin/env bash
# Patches a made-up game install from version 0 to version 3 with the real
# programs: three patches made by `diravor create`, an argument block made by
# `argblock encode`, then `halcyon-updater` in a window when a display is
# there, else on the console. ./run demo builds the programs first.
#
# A real update of this size takes under a second, too quick to watch: the
# demo holds the game's lock for a moment (the updater waits for the game)
# and then runs the updater at a fifth of its speed by stopping and
# continuing it. Both are the demo's doing; the updater is the real one.
#
# --keep keeps the working folder (patches, install, the updater's log).
set -euo pipefail
keep=false
[ "${1:-}" = --keep ] && keep=true
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$root/build/bin
for program in halcyon-updater halcyon-echo-module halcyon-sample-tree diravor argblock; do
  [ -x "$bin/$program" ] || { echo "demo: $bin/$program is missing; run ./run demo" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/halcyon-demo.XXXXXX")
releases=$work/releases
mkdir -p "$releases" "$work/locks" "$work/documents"
if $keep; then
  echo "demo: working in $work (kept)"
else
  echo "demo: working in $work (removed at the end; ./run demo --keep keeps it)"
  trap 'rm -rf "$work"' EXIT
fi

echo "demo: making versions 0 to 3 of a sample install"
for v in 0 1 2 3; do
  "$bin/halcyon-sample-tree" "$releases/v$v" "$v" $((8 << 20))
done
echo "demo: building the patches"
for v in 1 2 3; do
  "$bin/diravor" create --from "$releases/v$((v - 1))" "$releases/v$v" "$work/v$v.patch" >/dev/null
done

cp -a "$releases/v0" "$work/install"
printf '%s\r\n' "$work/v1.patch" "$work/v2.patch" "$work/v3.patch" >"$work/patches.txt"
printf '0' >"$work/version.txt"
block=$("$bin/argblock" encode Repository=demo "InstallDir=$work/install" \
  "PatchList=$work/patches.txt" "VersionFile=$work/version.txt" "StoreDir=$work/store" \
  "RebootModule=$bin/halcyon-echo-module" 'RebootArgs=SESSION_ID "demo session" LANG en')

export HALCYON_LOCK_DIR=$work/locks
export HALCYON_ECHO_FILE=$work/follow-on.txt
export XDG_DOCUMENTS_DIR=$work/documents
export HALCYON_STATUS_FILE=$work/status.txt
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  export HALCYON_UI=console
  echo "demo: no display, so the updater draws on the console (Ctrl-C presses Cancel)"
fi
echo "demo: the game is running for two more seconds; the updater waits for it"
flock "$HALCYON_LOCK_DIR/9886CF73-9024-494e-831C-6EC221E8A8DB.lock" sleep 2 &
game=$!
sleep 0.2 # the stand-in for the game has its lock
echo "demo: starting halcyon-updater"
"$bin/halcyon-updater" "$block" >"$work/updater-log.txt" &
updater=$!
# A fifth of its speed: 20 ms running, 80 ms stopped.
# Ctrl-C must not end the pacer while the updater is stopped.
(trap '' INT; while kill -STOP "$updater" 2>/dev/null; do
  sleep 0.08
  kill -CONT "$updater" 2>/dev/null || break
  sleep 0.02
done) &
pacer=$!
# Ctrl-C is the updater's (it asks whether to cancel); the demo goes on waiting.
trap : INT
while kill -0 "$updater" 2>/dev/null; do wait "$updater" || true; done
trap - INT
kill "$pacer" 2>/dev/null || true
wait "$pacer" "$game" 2>/dev/null || true

echo
echo "demo: what changed in the install folder:"
changes=$(diff -rq "$releases/v0" "$work/install" || true)
echo "  $(grep -c '^Files .* differ$' <<<"$changes" || true) files changed," \
  "$(grep -c "^Only in $work/install" <<<"$changes" || true) files or folders added," \
  "$(grep -c "^Only in $releases/v0" <<<"$changes" || true) files or folders removed"
version=$(cat "$work/version.txt")
echo "demo: version reached: $version"
if diff -rq "$releases/v$version" "$work/install" >/dev/null 2>&1; then
  echo "demo: the install is byte for byte version $version"
else
  echo "demo: the install differs from version $version"
fi
[ -e "$work/version.txt.updating" ] && echo "demo: the update is unfinished (.updating marker kept)"
echo "demo: patches still listed: $(grep -c . "$work/patches.txt" || true)"
for _ in $(seq 100); do [ -e "$HALCYON_ECHO_FILE" ] && break; sleep 0.1; done
if [ -e "$HALCYON_ECHO_FILE" ]; then
  echo "demo: the follow-on module was started and received:"
  sed 's/^/  /' "$HALCYON_ECHO_FILE"
else
  echo "demo: no follow-on module was started"
fi
echo "demo: the updater's status file says: $(tr '\n' ' ' <"$work/status.txt")"
$keep && echo "demo: the updater's log is in $work/updater-log.txt"
true
