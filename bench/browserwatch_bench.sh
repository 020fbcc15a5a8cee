#!/usr/bin/env bash
# The browser watch against a plain 10 ms /proc walk, in one run:
#  1. CPU per 10 ms tick: idle loop, 10 ms walk, pidfd watch (one browser main
#     process running, as a copy of sleep named "chromium", so no real browser is needed);
#  2. how soon the watch notices a browser's exit;
#  3. optional (with Xvfb and chromium): the real tool's idle CPU with a
#     token inserted and a headless browser open, beside a minimal Qt tray program.
# Usage: bash bench/browserwatch_bench.sh [SECONDS]   (after scripts/build.sh)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=$ROOT/build/bin
SECS=${1:-20}
WORK=$(mktemp -d)
PIDS=()
cleanup() {
  # The tool's own browser, found by its private profile folder.
  PIDS+=($(pgrep -f -- "--user-data-dir=$WORK/cache/pylon/browser-profile" || true))
  for p in "${PIDS[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

g++ -std=c++20 -O2 -fPIC -I"$ROOT/src" "$ROOT/bench/browserwatch_probe.cpp" \
  "$ROOT/src/platform/browserprocesses.cpp" "$ROOT/src/platform/browserprocesswatch.cpp" \
  $(pkg-config --cflags --libs Qt6Widgets) -o "$WORK/probe"

# A stand-in browser main process: a copy of sleep named like the browser.
cp /bin/sleep "$WORK/chromium"
"$WORK/chromium" 3600 & PIDS+=($!)
cp /bin/sh "$WORK/fakebrowser"

echo "processes on this machine: $(ls -d /proc/[0-9]* | wc -l)"
per_tick() { awk -v c="$1" -v t="$2" 'BEGIN { printf "%.2f", c / t }'; }
for mode in idle walk watch; do
  out=$("$WORK/probe" $mode "$SECS")
  cpu=$(sed -n 's/^cpu_us=\([0-9]*\) ticks=\([0-9]*\)/\1/p' <<<"$out")
  ticks=$(sed -n 's/^cpu_us=[0-9]* ticks=\([0-9]*\)/\1/p' <<<"$out")
  eval "cpu_$mode=$cpu"
  echo "$mode: cpu ${cpu} us over ${SECS} s = $(per_tick "$cpu" "$ticks") us per 10 ms tick," \
       "$(awk -v c="$cpu" -v s="$SECS" 'BEGIN { printf "%.3f", c / (s * 1e6) * 100 }')% of a core" \
       "$(grep -o 'browsers=.*' <<<"$out" || true)"
done
echo "walk / watch CPU ratio (idle loop subtracted): $(awk -v w="$cpu_walk" -v p="$cpu_watch" -v i="$cpu_idle" \
  'BEGIN { d = p - i; if (d < 1) d = 1; printf "%.1f", (w - i) / d }')"
"$WORK/probe" latency "$WORK/fakebrowser" 20

# The real tool, when a display server and chromium are at hand.
if ! command -v Xvfb >/dev/null || ! command -v python3 >/dev/null || [ ! -x /usr/lib/chromium/chromium ]; then
  echo "tool idle CPU: skipped (needs Xvfb, python3 and chromium)"; exit 0
fi
DISPLAY_NUM=${BENCH_DISPLAY:-77}
Xvfb ":$DISPLAY_NUM" -nolisten tcp >/dev/null 2>&1 & PIDS+=($!)
sleep 1
export DISPLAY=":$DISPLAY_NUM" QT_QPA_PLATFORM=xcb XDG_CACHE_HOME=$WORK/cache TMPDIR=$WORK
export TOKENSIM_STATE_DIR=$WORK/state
mkdir -p "$WORK/tool" "$WORK/www"
cp "$BIN/pylon" "$WORK/tool/pylon"
echo '<html><body>bench</body></html>' >"$WORK/www/index.html"
python3 -m http.server --bind 127.0.0.1 --directory "$WORK/www" 18777 >/dev/null 2>&1 & PIDS+=($!)
cat >"$WORK/tool/pylon.ini" <<INI
[Module]
Rel=$BIN/libtokensim-rel.so
QLC=$BIN/libtokensim-qlc.so
[Browser]
Program=/usr/lib/chromium/chromium
Arguments=--headless --no-sandbox --disable-gpu --disable-background-networking --disable-component-update --disable-sync --disable-quic --no-first-run
INI
printf '[Setting]\nSetEvent=1\nTotalNum=1\nURL0=http://127.0.0.1:18777/index.html\n' >"$WORK/tool/URLSet.ini"
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
HZ=$(getconf CLK_TCK)
measure() {  # label pid
  local t0 t1
  t0=$(ticks "$2"); sleep "$SECS"; t1=$(ticks "$2")
  echo "$1: $(awk -v a="$t0" -v b="$t1" -v s="$SECS" -v hz="$HZ" 'BEGIN { printf "%.3f", (b - a) / hz / s * 100 }')% of a core" \
       "(clock ticks $((t1 - t0)) over $SECS s, 1 tick = $((1000 / HZ)) ms)"
}
# The reader exists before the start, so the tool watches it.
"$BIN/tokensim" reader add "Bench Reader" >/dev/null
"$BIN/tokensim" create bench-token --container "Online Banking" >/dev/null
"$WORK/tool/pylon" >/dev/null 2>&1 & TOOL=$!; PIDS+=($TOOL)
sleep 5
measure "tool idle, no token (watch off)" "$TOOL"
"$BIN/tokensim" insert bench-token "Bench Reader" >/dev/null
sleep 8  # the token's arrival work and the browser's start
pgrep -f -- "--user-data-dir=$WORK/cache/pylon/browser-profile" >/dev/null && echo "browser: running" || echo "browser: NOT running"
"$WORK/probe" tray "$SECS" >"$WORK/tray.out" & TRAY=$!; PIDS+=($TRAY)
measure "tool idle, token inserted, browser open (watch on)" "$TOOL"
wait "$TRAY" || true
echo "minimal Qt tray program: $(awk -v c="$(sed -n 's/^cpu_us=\([0-9]*\).*/\1/p' "$WORK/tray.out")" -v s="$SECS" \
  'BEGIN { printf "%.3f", c / (s * 1e6) * 100 }')% of a core"
