#!/usr/bin/env bash
# Pylon beside the floor, in one run: the floor is the minimal Qt tray program
# (bench_minimal_tray, an icon and nothing else) on the same X server and tray
# host, measured at the same time. Prints every figure with its ratio:
#   1. start to docked tray icon with 1 and 10 tokens, and the stall probe's
#      worst GUI stall during the refresh and the start-up arrivals
#      (bench/startup_and_refresh.sh);
#   2. RSS and USS after start with one token (/proc/<pid>/smaps_rollup);
#   3. idle CPU with one token in and no browser, over SECONDS;
#   4. idle CPU with one token in and a browser open, while the bench starts
#      20 short processes a second; the browser is a copy of sleep named
#      "chromium" (a user's browser as the watch sees it, without the real
#      one's own load), and the watch must hold it (a pidfd) within 2 s.
# Parts 2-4 run in a PID namespace of their own when unshare allows it (root),
# so other users' browsers on a shared machine do not end the watch early.
# CPU comes from /proc/<pid>/schedstat (nanoseconds on a CPU), so figures well
# under one clock tick are still seen. Other load on the machine lengthens
# every figure: read ratios, and take figures from a busy machine as upper
# bounds.
# Needs the README's build; Xvfb, trayer, xdotool, xwininfo and python3.
# Usage: bash bench/floor.sh [ROUNDS] [SECONDS]   (defaults 5 and 60; 0 rounds
# skip part 1;
# PYLON_BUILD_DIR=build by default)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath "${PYLON_BUILD_DIR:-build}")
BIN=$BUILD/bin
ROUNDS=${1:-5}
SECS=${2:-60}
for tool in Xvfb trayer xdotool xwininfo python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
for file in pylon tokensim bench_minimal_tray; do
  [ -x "$BIN/$file" ] || { echo "missing: $BIN/$file (build first)" >&2; exit 2; }
done

if [ "${FLOOR_INNER:-}" != 1 ]; then
  echo "== floor.sh: $(date -u '+%F %T') UTC, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "== 1. start-up and stalls"
  if [ "$ROUNDS" -gt 0 ]; then
    PYLON_BUILD_DIR=$BUILD bash bench/startup_and_refresh.sh "$ROUNDS" 2>&1 | sed -u 's/^/   /' ||
      echo "   (this part stopped early)"
  else
    echo "   skipped (ROUNDS 0)"
  fi
  # The rest in a PID namespace of its own where one can be had, so that
  # browsers of other users of a shared machine neither count nor end.
  if unshare --pid --fork --mount-proc true 2>/dev/null; then
    FLOOR_INNER=1 PYLON_BUILD_DIR=$BUILD exec unshare --pid --fork --mount-proc \
      bash "$0" "$ROUNDS" "$SECS"
  fi
  echo "   (no PID namespace of its own: every process on this machine counts)"
fi

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x800x24 >"$WORK/display" 2>/dev/null &
PIDS+=($!)
for _ in $(seq 150); do [ -s "$WORK/display" ] && break; sleep 0.1; done
number=$(head -1 "$WORK/display")
[ -n "$number" ] || { echo "Xvfb did not start" >&2; exit 2; }
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
unset XDG_RUNTIME_DIR
trayer --edge bottom --align right --height 24 >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do xdotool search --name '^panel$' >/dev/null 2>&1 && break; sleep 0.05; done

# One token inserted; the prompt on a browser's exit stays off.
state=$WORK/state
mkdir -p "$state"
"$BIN/tokensim" --state "$state" create bench-1 --label "Bench 1" --container c1 \
  --insert --reader "Bench Reader 1" >/dev/null

start() {  # program: starts it in a private directory, prints its pid
  local run
  run=$(mktemp -d "$WORK/run.XXXX")
  chmod 700 "$run"
  TOKENSIM_STATE_DIR=$state TMPDIR=$run "$@" >/dev/null 2>&1 &
  echo $!
}
floor=$(start "$BIN/bench_minimal_tray")
PIDS+=("$floor")
tool=$(start "$BIN/pylon")
PIDS+=("$tool")
# The arrival's work and its two notices (each slides in, holds 5 s and
# slides out) are over well within this.
sleep 20
for pid in "$floor" "$tool"; do
  kill -0 "$pid" 2>/dev/null || { echo "a program ended early" >&2; exit 1; }
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b <= 0) print "n/a"; else printf "%.2f", a / b }'; }
kib() { awk -v f="$2" '$1 == f":" { s += $2 } END { print s + 0 }' "/proc/$1/smaps_rollup"; }
uss() { echo $(($(kib "$1" Private_Clean) + $(kib "$1" Private_Dirty))); }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }

echo "== 2. memory after start with one token"
echo "   RSS: pylon $(mb "$(kib "$tool" Rss)"), floor $(mb "$(kib "$floor" Rss)")," \
  "ratio $(ratio "$(kib "$tool" Rss)" "$(kib "$floor" Rss)") (goal <= 1.3)"
echo "   USS: pylon $(mb "$(uss "$tool")"), floor $(mb "$(uss "$floor")") (goal pylon <= 4 MB);" \
  "of it private dirty: pylon $(mb "$(kib "$tool" Private_Dirty)"), floor $(mb "$(kib "$floor" Private_Dirty)")"

cpu_ns() { cut -d' ' -f1 "/proc/$1/schedstat"; }
# Prints both programs' share of a core over SECS, measured side by side.
idle() {
  local t0 f0 t1 f1
  t0=$(cpu_ns "$tool"); f0=$(cpu_ns "$floor")
  sleep "$SECS"
  t1=$(cpu_ns "$tool"); f1=$(cpu_ns "$floor")
  local tool_pct floor_pct
  tool_pct=$(awk -v d=$((t1 - t0)) -v s="$SECS" 'BEGIN { printf "%.4f", d / (s * 1e9) * 100 }')
  floor_pct=$(awk -v d=$((f1 - f0)) -v s="$SECS" 'BEGIN { printf "%.4f", d / (s * 1e9) * 100 }')
  echo "pylon ${tool_pct}% of a core ($(((t1 - t0) / 1000)) us), floor ${floor_pct}% ($(((f1 - f0) / 1000)) us)"
}

echo "== 3. idle over $SECS s, one token in, no browser"
echo "   $(idle) (goal pylon <= 0.05%)"
echo "   memory after it: RSS pylon $(mb "$(kib "$tool" Rss)"), floor $(mb "$(kib "$floor" Rss)")," \
  "ratio $(ratio "$(kib "$tool" Rss)" "$(kib "$floor" Rss)"); USS pylon $(mb "$(uss "$tool")")," \
  "floor $(mb "$(uss "$floor")")"

echo "== 4. idle over $SECS s, one token in, a browser open, 20 short processes a second"
cp /bin/sleep "$WORK/chromium"
# The churn first, so the browser is one new process among many.
python3 - <<'PY' >/dev/null 2>&1 &
import os, time
while True:
    started = time.monotonic()
    os.waitpid(os.posix_spawn("/bin/true", ["true"], os.environ), 0)
    time.sleep(max(0.0, 0.05 - (time.monotonic() - started)))
PY
PIDS+=($!)
sleep 1
held() {  # whether the tool holds a pidfd for the pid
  grep -qsx "Pid:[[:space:]]*$1" /proc/"$tool"/fdinfo/*
}
"$WORK/chromium" 3600 &
browser=$!
PIDS+=("$browser")
seen=$(date +%s%3N)
counted=""
for _ in $(seq 60); do
  held "$browser" && { counted=$(($(date +%s%3N) - seen)); break; }
  sleep 0.05
done
echo "   the browser was counted after: ${counted:-NOT within 3000} ms (goal <= 2000)"
echo "   $(idle) (goal pylon <= 0.1%)"
kill "$browser"
gone=""
for _ in $(seq 100); do
  held "$browser" || { gone=yes; break; }
  sleep 0.01
done
echo "   the browser's exit was noticed: ${gone:-NOT within 1 s}"
