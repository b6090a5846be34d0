#!/usr/bin/env bash
# halcyon-updater.exe on the console under Wine, as a launcher starts it: an
# update of three patches, a damaged patch, a second instance, and the game's
# lock held by another Windows process. Usage: console_e2e_test.sh BIN WORK
# (BIN holds the .exe files; WORK is made afresh). Needs WINEPREFIX and a
# running server, as ./run test --windows provides.
set -euo pipefail
bin=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
win() { winepath -w "$1"; }
run() { wine "$bin/$1.exe" "${@:2}"; }

# Versions 0 to 3 of a small install: changed, added and removed files, a new folder.
make_release() {
  local dir=$work/releases/v$1
  mkdir -p "$dir/data"
  printf 'version %s\n' "$1" >"$dir/readme.txt"
  head -c $((20000 + $1 * 3000)) /dev/zero | tr '\0' "$1" >"$dir/data/big.bin"
  [ "$1" -ge 1 ] && printf 'added in 1\n' >"$dir/data/one.txt"
  [ "$1" -lt 2 ] && printf 'gone in 2\n' >"$dir/old.txt"
  [ "$1" -ge 3 ] && mkdir -p "$dir/new" && printf 'three\n' >"$dir/new/three.txt"
  true
}
for v in 0 1 2 3; do make_release "$v"; done
for v in 1 2 3; do
  run diravor create --from "$(win "$work/releases/v$((v - 1))")" "$(win "$work/releases/v$v")" \
    "$(win "$work/v$v.patch")" >/dev/null
done

# prepare NAME: a fresh install at version 0 with the three patches listed.
prepare() {
  local case=$work/$1
  rm -rf "$case"
  mkdir -p "$case"
  cp -r "$work/releases/v0" "$case/install"
  for v in 1 2 3; do cp "$work/v$v.patch" "$case/"; done
  printf '%s\r\n' "$(win "$case/v1.patch")" "$(win "$case/v2.patch")" "$(win "$case/v3.patch")" \
    >"$case/patches.txt"
  printf '0' >"$case/version.txt"
}

# updater NAME: runs the updater on the console for that case, to its end.
updater() {
  local case=$work/$1 block
  block=$(run argblock encode Repository=e2e "InstallDir=$(win "$case/install")" \
    "PatchList=$(win "$case/patches.txt")" "VersionFile=$(win "$case/version.txt")" \
    "StoreDir=$(win "$case/store")" "RebootModule=$(win "$bin/halcyon-echo-module.exe")" \
    'RebootArgs=SESSION "two words" LANG en' | tr -d '\r')
  HALCYON_UI=console HALCYON_ANSWER=no HALCYON_STATUS_FILE=$(win "$case/status.txt") \
    HALCYON_ECHO_FILE=$(win "$case/follow-on.txt") \
    run halcyon-updater "$block" >"$case/log.txt" 2>"$case/console.txt" </dev/null
}

status() { tr -d '\r' <"$work/$1/status.txt" 2>/dev/null | tr '\n' ' '; }

# holder NAME KIND OBJECT: another Windows process holds the object until
# release NAME; returns once it holds it.
declare -A holder_fds holder_pids
holder() {
  local fd
  mkfifo "$work/$1.in"
  run halcyon-holder "$2" "$3" <"$work/$1.in" >"$work/$1.out" &
  holder_pids[$1]=$!
  exec {fd}>"$work/$1.in"
  holder_fds[$1]=$fd
  for _ in $(seq 600); do grep -q ready "$work/$1.out" 2>/dev/null && return; sleep 0.05; done
  fail "$1: the holder never held $3"
}
release() {
  eval "exec ${holder_fds[$1]}>&-"
  wait "${holder_pids[$1]}" || true
}

# 1. Three patches in order; the follow-on module gets its block.
prepare update
updater update
[ "$(status update)" = "end=1 outcome=updated version=3 errors= " ] || fail "update: $(status update)"
diff -r "$work/releases/v3" "$work/update/install" >/dev/null || fail "update: install is not version 3"
[ ! -e "$work/update/version.txt.updating" ] || fail "update: marker left"
for v in 1 2 3; do [ ! -e "$work/update/v$v.patch" ] || fail "update: v$v.patch left"; done
for _ in $(seq 100); do [ -e "$work/update/follow-on.txt" ] && break; sleep 0.1; done
grep -q '^SESSION=two words' "$work/update/follow-on.txt" 2>/dev/null ||
  fail "update: the follow-on module did not get its block"

# 2. A damaged second patch: the first stays applied, nothing of the second.
prepare damaged
printf 'X' | dd of="$work/damaged/v2.patch" bs=1 seek=200 conv=notrunc status=none
updater damaged
case $(status damaged) in
  "end=100 outcome=failed version=1 errors="*) ;;
  *) fail "damaged: $(status damaged)" ;;
esac
diff -r "$work/releases/v1" "$work/damaged/install" >/dev/null || fail "damaged: install is not version 1"
[ ! -e "$work/damaged/follow-on.txt" ] || fail "damaged: the follow-on module was started"

# 3. A second instance ends at once, without a word and without touching anything.
prepare second
holder instance mutex 0D4BC2D8-B245-4e3a-BC65-566BE27B31A7
updater second
release instance
[ ! -e "$work/second/status.txt" ] || fail "second instance wrote a status: $(status second)"
! grep -q 'VERDANT\|halcyon-updater' "$work/second/console.txt" ||
  fail "second instance said: $(cat "$work/second/console.txt")"
diff -r "$work/releases/v0" "$work/second/install" >/dev/null || fail "second instance changed the install"

# 4. The game holds its mutex: the updater waits, and updates once it is gone.
prepare game
holder game mutex 9886CF73-9024-494e-831C-6EC221E8A8DB
# The updater must not keep the holder's input open.
eval "updater game ${holder_fds[game]}>&- &"
updating=$!
for _ in $(seq 600); do grep -q 'Please wait' "$work/game/console.txt" 2>/dev/null && break; sleep 0.05; done
grep -q 'Please wait' "$work/game/console.txt" || fail "game: the updater did not say it waits"
diff -r "$work/releases/v0" "$work/game/install" >/dev/null || fail "game: changed while the game runs"
release game
wait "$updating" || true
[ "$(status game)" = "end=1 outcome=updated version=3 errors= " ] || fail "game: $(status game)"

if [ "$failures" -gt 0 ]; then
  echo "console_e2e_test: $failures failures (work folder $work)"
  exit 1
fi
echo "console_e2e_test: update, damaged patch, second instance and game lock as expected"
rm -rf "$work"
