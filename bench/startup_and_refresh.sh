#!/usr/bin/env bash
# Start-up and refresh, as the user feels them, in one run on a private X
# server with trayer as the tray host:
#   1. start to docked tray icon: a minimal Qt tray program, Pylon with one
#      token present and Pylon with ten, interleaved, median of ROUNDS runs;
#      printed as times and as ratios to the minimal program;
#   2. the worst GUI-thread stall while the refresh button re-registers ten
#      tokens, from Pylon's stall probe (PYLON_STALL_LOG), and the worst stall
#      while the ten start-up arrivals run.
# Needs a build (cmake --build build); Xvfb, trayer, xdotool and xwininfo.
# Usage: bench/startup_and_refresh.sh [ROUNDS]   (PYLON_BUILD_DIR=build)
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${PYLON_BUILD_DIR:-build}/bin
ROUNDS=${1:-5}
TITLE="Pylon Bench Window"
for tool in Xvfb trayer xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
for file in pylon tokensim bench_minimal_tray; do
  [ -x "$BIN/$file" ] || { echo "missing: $BIN/$file (build first)" >&2; exit 2; }
done

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# A free display, chosen by the server itself.
Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x800x24 >"$WORK/display" 2>/dev/null &
PIDS+=($!)
for _ in $(seq 150); do [ -s "$WORK/display" ] && break; sleep 0.1; done
number=$(head -1 "$WORK/display")
[ -n "$number" ] || { echo "Xvfb did not start" >&2; exit 2; }
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
trayer --edge bottom --align right --height 24 >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do xdotool search --name '^panel$' >/dev/null 2>&1 && break; sleep 0.05; done

now_ms() { date +%s%3N; }

# A docked icon is a client window embedded below trayer's panel: in
# xwininfo's tree it is the only named window three levels down.
docked() {
  xwininfo -root -tree 2>/dev/null | awk '/^           +0x/ && !/has no name/ {found=1} END {exit !found}'
}

# A state directory holding n tokens, one per reader.
make_state() {
  local dir=$1 n=$2
  mkdir -p "$dir"
  "$BIN/tokensim" --state "$dir" config UserTitle "$TITLE" >/dev/null
  for i in $(seq "$n"); do
    "$BIN/tokensim" --state "$dir" create "bench-$i" --label "Bench $i" \
      --container "c$i" --insert --reader "Bench Reader $i" >/dev/null
  done
}

# Private runtime and temporary directories, so runs never meet.
fresh_env() {
  local dir
  dir=$(mktemp -d "$WORK/run.XXXX")
  chmod 700 "$dir"
  echo "$dir"
}

# Prints the milliseconds from start to a docked icon, then ends the program
# and waits until its icon has left the tray.
time_to_dock() {
  local state=$1; shift
  local run
  run=$(fresh_env)
  local start
  start=$(now_ms)
  TOKENSIM_STATE_DIR=$state XDG_RUNTIME_DIR=$run TMPDIR=$run "$@" >/dev/null 2>&1 &
  local pid=$!
  until docked; do
    kill -0 "$pid" 2>/dev/null || { echo "program ended before docking" >&2; exit 1; }
    sleep 0.005
  done
  local took=$(($(now_ms) - start))
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  for _ in $(seq 200); do docked || break; sleep 0.02; done
  echo "$took"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

make_state "$WORK/state0" 0
make_state "$WORK/state1" 1
make_state "$WORK/state10" 10

echo "start to docked tray icon, $ROUNDS rounds, display $DISPLAY"
: >"$WORK/minimal" >"$WORK/one" >"$WORK/ten"
for round in $(seq "$ROUNDS"); do
  time_to_dock "$WORK/state0" "$BIN/bench_minimal_tray" >>"$WORK/minimal"
  time_to_dock "$WORK/state1" "$BIN/pylon" >>"$WORK/one"
  time_to_dock "$WORK/state10" "$BIN/pylon" >>"$WORK/ten"
  echo "  round $round: minimal $(tail -1 "$WORK/minimal") ms, 1 token $(tail -1 "$WORK/one") ms, 10 tokens $(tail -1 "$WORK/ten") ms"
done
minimal=$(median <"$WORK/minimal")
one=$(median <"$WORK/one")
ten=$(median <"$WORK/ten")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "median: minimal $minimal ms, 1 token $one ms, 10 tokens $ten ms"
echo "ratio to minimal: 1 token $(ratio "$one" "$minimal"), 10 tokens $(ratio "$ten" "$minimal") (goal <= 1.25)"

# ---- the refresh of ten tokens, watched by the stall probe ----
run=$(fresh_env)
calls="$WORK/calls.log"
stalls="$WORK/stalls.log"
: >"$calls" >"$stalls"
export TOKENSIM_STATE_DIR="$WORK/state10" XDG_RUNTIME_DIR=$run TMPDIR=$run
TOKENSIM_CALL_LOG=$calls PYLON_STALL_LOG=$stalls "$BIN/pylon" >/dev/null 2>&1 &
pylon_pid=$!
PIDS+=("$pylon_pid")
started=$(now_ms)
count() { grep -c "$1" "$calls" 2>/dev/null || true; }
# The start-up is over when every reader is registered.
for _ in $(seq 600); do [ "$(count QLSetDevChgFunc)" -ge 10 ] && break; sleep 0.05; done
startup_done=$(now_ms)
sleep 1
# A second start shows the first instance's window.
"$BIN/pylon" >/dev/null 2>&1 || true
window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] || { echo "the window never showed" >&2; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
# The refresh button ends the first row, below the menu bar and the group's
# title.
withdrawn_before=$(count CSPUnAllIECert)
loads_before=$(count CSPLoadCertToIE)
# The button's height depends on the group's title and the style, so a few
# heights are tried; on a busy machine a click can also come too early.
for y in 68 50 85 68; do
  clicked=$(now_ms)
  xdotool mousemove --window "$window" $((WIDTH - 45)) "$y" click 1
  for _ in $(seq 250); do
    [ "$(count CSPUnAllIECert)" -gt "$withdrawn_before" ] && break
    sleep 0.02
  done
  [ "$(count CSPUnAllIECert)" -gt "$withdrawn_before" ] && break
done
for _ in $(seq 400); do
  [ "$(count CSPLoadCertToIE)" -ge $((loads_before + 10)) ] && break
  sleep 0.02
done
sleep 0.5
finished=$(now_ms)
if [ "$(count CSPUnAllIECert)" -le "$withdrawn_before" ]; then
  echo "the click missed the refresh button (window ${WIDTH}x${HEIGHT})" >&2
  exit 1
fi
worst() { awk -v from="$1" -v to="$2" '$1 >= from && $1 <= to && $2 > m {m=$2} END {print m + 0}' "$stalls"; }
echo "refresh of 10 tokens: re-registered in $((finished - clicked - 500)) ms or less;" \
  "worst GUI stall $(worst "$clicked" "$finished") ms (goal <= 50; stalls under 20 ms are not logged)"
echo "start-up with 10 tokens: worst GUI stall $(worst "$started" "$startup_done") ms" \
  "from start until all readers were registered ($((startup_done - started)) ms)"
kill -TERM "$pylon_pid"
wait "$pylon_pid" 2>/dev/null || true
