#!/bin/sh
# Soak runs of the built game: kill -9 at random moments on one store (during play and
# during `tumble prefs set`), a full disk, and an hour of game time under the sanitizers.
# Prints what it checked and what it found; exit code 1 when it found a fault.
#
#   sh scripts/soak.sh
#
# Settings (environment): SOAK_KILLS (runs killed during play, 50), SOAK_SET_KILLS (killed
# `prefs set` runs, 300), SOAK_GAME_SECONDS (game time of the sanitizer run, 3600),
# SOAK_BUILD (build), SOAK_ASAN_BUILD (build-asan). Builds first with scripts/build.sh.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
kills=${SOAK_KILLS:-50}
setKills=${SOAK_SET_KILLS:-300}
gameSeconds=${SOAK_GAME_SECONDS:-3600}
tumble="$root/${SOAK_BUILD:-build}/app/tumble"
asanTumble="$root/${SOAK_ASAN_BUILD:-build-asan}/app/tumble"
export SDL_AUDIODRIVER=dummy
# No usage reports leave a soak run.
quiet="--device-id 0 --assets $root/assets"

work=$(mktemp -d "${TMPDIR:-/tmp}/tumble-soak-XXXXXX")
mounted=""
cleanup() {
  if [ -n "$mounted" ]; then umount "$mounted" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

faults=0
say() { printf 'soak: %s\n' "$*"; }
found() {
  faults=$((faults + 1))
  printf 'soak: FOUND: %s\n' "$*"
}
# A random whole number in [lo, hi].
rand() { echo $(($1 + $(od -An -N4 -tu4 /dev/urandom | tr -d ' ') % ($2 - $1 + 1))); }
# Milliseconds as seconds for sleep.
ms() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }
dump() { "$tumble" prefs --data-dir "$1" dump; }

# Every key of the first dump is still in the second, and the level counter never goes
# back. Prints what is wrong; nothing when all is well.
compare='
import json, sys
before, after = (json.load(open(p)) for p in sys.argv[1:3])
for k, v in before.items():
    if k not in after:
        print("key %s (%r) was committed and is gone" % (k, v["value"]))
    elif v["type"] != after[k]["type"]:
        print("key %s changed type %s -> %s" % (k, v["type"], after[k]["type"]))
lc = lambda d: d.get("LevelCounter", {}).get("value", 0)
if lc(after) < lc(before):
    print("LevelCounter went back from %d to %d" % (lc(before), lc(after)))
'
value() {
  python3 -c '
import json, sys
try:
    print(json.load(open(sys.argv[1])).get(sys.argv[2], {}).get("value", 0))
except ValueError:
    print(0)' "$1" "$2"
}

if [ ! -x "$tumble" ]; then
  say "building $tumble"
  sh "$root/scripts/build.sh" "$root/${SOAK_BUILD:-build}" -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
fi

# ---- 1. kill -9 during play, many runs on one store
store="$work/play"
say "1. $kills headless autoplay runs on one store, each killed with -9 at a random moment"
snapshots=0
replays=0
for i in $(seq "$kills"); do
  # shellcheck disable=SC2086
  "$tumble" --headless --autoplay --seconds 1000000 --data-dir "$store" $quiet >"$work/play.log" 2>&1 &
  pid=$!
  sleep "$(ms "$(rand 300 3000)")"
  # What is committed now must outlive the kill that follows.
  if dump "$store" >"$work/before.json" 2>"$work/dump.err"; then
    snapshots=$((snapshots + 1))
  else
    found "run $i: the store could not be read while the game ran: $(cat "$work/dump.err")"
    echo '{}' >"$work/before.json"
  fi
  sleep "$(ms "$(rand 0 400)")"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if ! dump "$store" >"$work/after.json" 2>"$work/dump.err"; then
    found "run $i: the store cannot be read after the kill: $(cat "$work/dump.err")"
    continue
  fi
  lost=$(python3 -c "$compare" "$work/before.json" "$work/after.json")
  [ -z "$lost" ] || found "run $i: $lost"
  if ls "$store"/*.broken* >/dev/null 2>&1; then
    found "run $i: the store was set aside as broken: $(ls "$store"/*.broken*)"
    rm -f "$store"/*.broken*
  fi
  # Every tenth killed session plays again from its recording.
  if [ $((i % 10)) -eq 0 ]; then
    rec=$(ls "$store"/replays/*.replay 2>/dev/null | tail -n 1)
    if [ -z "$rec" ]; then
      found "run $i: the killed session left no recording"
    elif "$tumble" --replay "$rec" --headless >"$work/replay.log" 2>&1 &&
      grep -q "recorded frames played (the session was cut off)" "$work/replay.log"; then
      replays=$((replays + 1))
    else
      found "run $i: the killed session's recording does not replay: $(tail -n 3 "$work/replay.log")"
    fi
  fi
done
say "   $snapshots snapshots taken while the game ran, each compared after its kill;" \
  "LevelCounter at the end $(value "$work/after.json" LevelCounter); $replays killed sessions replayed"
say "   recordings kept in the data folder: $(ls "$store"/replays | wc -l)"

# ---- 2. kill -9 during `tumble prefs set`
store="$work/sets"
say "2. $setKills runs of tumble prefs set on one store, each killed with -9 after 0-40 ms"
: >"$work/committed"
done_sets=0
for i in $(seq "$setKills"); do
  key="soak.$((i % 25))"
  "$tumble" prefs --data-dir "$store" set "$key" int "$i" >/dev/null 2>&1 &
  pid=$!
  sleep "$(ms "$(rand 0 40)")"
  kill -9 "$pid" 2>/dev/null
  if wait "$pid" 2>/dev/null; then
    # It said yes before it died: that value is committed.
    echo "$key $i" >>"$work/committed"
    done_sets=$((done_sets + 1))
  fi
done
if dump "$store" >"$work/sets.json" 2>"$work/dump.err"; then
  lost=$(python3 - "$work/committed" "$work/sets.json" <<'EOF'
import json, sys
last = {}
for line in open(sys.argv[1]):
    k, v = line.split()
    last[k] = int(v)
stored = json.load(open(sys.argv[2]))
for k, v in sorted(last.items()):
    got = stored.get(k, {}).get("value")
    # A later set of the same key may have committed before its kill: never less.
    if got is None or got < v:
        print("%s was set to %d (exit 0) and reads %r" % (k, v, got))
EOF
)
  [ -z "$lost" ] || found "$lost"
else
  found "the store cannot be read after the killed sets: $(cat "$work/dump.err")"
fi
ls "$store"/*.broken* >/dev/null 2>&1 && found "the store was set aside as broken"
say "   $done_sets sets finished before their kill and were checked; $((setKills - done_sets)) were killed first"

# ---- 3. a full disk
say "3. a full disk under a running game"
full="$work/full"
mkdir -p "$full"
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=2m tmpfs "$full" 2>/dev/null; then
  mounted="$full"
  say "   on a 2 MB tmpfs (as root)"
  limit=""
else
  # Without root no tmpfs: a file size limit is the nearest thing (writes fail with EFBIG,
  # not ENOSPC, and only past the limit).
  say "   no tmpfs (not root or mount refused): a file size limit (ulimit -f 1024) instead"
  limit=1024
fi
if [ -z "$limit" ]; then
  # a) The disk fills while the game plays, then the game is killed.
  data="$full/during"
  # shellcheck disable=SC2086
  "$tumble" --headless --autoplay --seconds 1000000 --data-dir "$data" $quiet >"$work/during.log" 2>&1 &
  pid=$!
  sleep 1
  dump "$data" >"$work/during-before.json" 2>/dev/null || echo '{}' >"$work/during-before.json"
  dd if=/dev/zero of="$full/filler" bs=4k >/dev/null 2>&1
  sleep 2
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -f "$full/filler"
  say "   a) filled under a running game, killed 2 s later: $(grep -ci "error" "$work/during.log") error lines," \
    "first: $(grep -i -m1 "error" "$work/during.log" | cut -c1-140)"
  if dump "$data" >"$work/during-after.json" 2>"$work/dump.err"; then
    lost=$(python3 -c "$compare" "$work/during-before.json" "$work/during-after.json")
    [ -z "$lost" ] || found "disk filled during play: $lost"
  else
    found "the store cannot be read after the disk filled during play: $(cat "$work/dump.err")"
  fi
  ls "$data"/*.broken* >/dev/null 2>&1 && found "the disk filled during play and the store was moved aside as broken"
  rm -rf "$data"
fi
# b) A game starts on the full disk, then space comes back.
data="$full/data"
# shellcheck disable=SC2086
"$tumble" --headless --autoplay --seconds 30 --data-dir "$data" $quiet >"$work/full0.log" 2>&1
dump "$data" >"$work/full-before.json"
if [ -z "$limit" ]; then
  dd if=/dev/zero of="$full/filler" bs=4k >/dev/null 2>&1
  say "   filled: $(df -k "$full" | awk 'NR == 2 {print $4}') KB left"
fi
# shellcheck disable=SC2086
(
  [ -n "$limit" ] && ulimit -f "$limit"
  trap '' XFSZ
  exec "$tumble" --headless --autoplay --seconds 60 --data-dir "$data" $quiet
) >"$work/full1.log" 2>&1
rc=$?
[ "$rc" -ge 128 ] && found "the game died on the full disk (exit $rc)"
say "   b) 60 game seconds started on the full disk: exit $rc, $(grep -ci "error" "$work/full1.log") error lines logged," \
  "first: $(grep -i -m1 "error" "$work/full1.log" | cut -c1-140)"
if ls "$data"/*.broken* >/dev/null 2>&1; then
  found "on the full disk the store was moved aside as broken ($(ls "$data" | grep broken | tr '\n' ' '));" \
    "its committed values are out of the game's reach"
fi
# Read back once there is room again (reading on a full disk may itself need space).
rm -f "$full/filler"
if dump "$data" >"$work/full-after.json" 2>"$work/dump.err"; then
  lost=$(python3 -c "$compare" "$work/full-before.json" "$work/full-after.json")
  [ -z "$lost" ] || found "full disk: $lost"
else
  found "the store cannot be read after the full disk: $(cat "$work/dump.err")"
fi
before=$(value "$work/full-after.json" LevelCounter)
# shellcheck disable=SC2086
"$tumble" --headless --autoplay --seconds 60 --data-dir "$data" $quiet >"$work/full2.log" 2>&1
rc=$?
dump "$data" >"$work/full-freed.json" 2>/dev/null
after=$(value "$work/full-freed.json" LevelCounter)
wal=$(stat -c %s "$data/prefs.sqlite-wal" 2>/dev/null || echo 0)
if [ "$after" -gt "$before" ]; then
  say "   space back: the next run committed again (LevelCounter $before -> $after), exit $rc"
else
  found "space back, but the next run's progress was not committed (LevelCounter $before -> $after, exit $rc)"
fi
say "   store $(stat -c %s "$data/prefs.sqlite" 2>/dev/null || echo 0) bytes, its WAL $wal bytes"
if [ -n "$mounted" ]; then
  umount "$mounted" && mounted=""
fi

# ---- 4. an hour of game time under the sanitizers
say "4. $gameSeconds game seconds of autoplay under AddressSanitizer and UndefinedBehaviorSanitizer"
if [ ! -x "$asanTumble" ]; then
  say "   building $asanTumble"
  sh "$root/scripts/build.sh" "$root/${SOAK_ASAN_BUILD:-build-asan}" -DCMAKE_BUILD_TYPE=Debug -DTQ_SANITIZE=ON \
    -DTQ_BUILD_BENCH=OFF || exit 1
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
start=$(date +%s)
if [ -x /usr/bin/time ]; then
  # shellcheck disable=SC2086
  /usr/bin/time -f "soak-max-rss-kb %M" "$asanTumble" --headless --autoplay --seconds "$gameSeconds" \
    --data-dir "$work/hour" $quiet --dump "$gameSeconds:$work/hour.json" >"$work/hour.log" 2>&1
else
  # shellcheck disable=SC2086
  "$asanTumble" --headless --autoplay --seconds "$gameSeconds" --data-dir "$work/hour" $quiet \
    --dump "$gameSeconds:$work/hour.json" >"$work/hour.log" 2>&1
fi
rc=$?
took=$(($(date +%s) - start))
if grep -q -E "ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:" "$work/hour.log"; then
  found "the sanitizers reported: $(grep -m1 -E "ERROR: |runtime error:" "$work/hour.log")"
fi
[ "$rc" -eq 0 ] || found "the sanitizer run ended with exit $rc: $(tail -n 3 "$work/hour.log")"
rss=$(sed -n 's/^soak-max-rss-kb //p' "$work/hour.log")
dump "$work/hour" >"$work/hour-store.json" 2>/dev/null
say "   exit $rc after $took s of real time; game time in the dump:" \
  "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["time"])' "$work/hour.json" 2>/dev/null);" \
  "LevelCounter $(value "$work/hour-store.json" LevelCounter); max RSS ${rss:-unknown} KB"

if [ "$faults" -eq 0 ]; then
  say "found nothing wrong"
  exit 0
fi
say "found $faults fault(s)"
exit 1
