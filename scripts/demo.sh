#!/usr/bin/env bash
# Starts Pylon against the virtual token backend with one demo token inserted.
# Without a display it brings up Xvfb with a tray host, so the tool runs
# headless; take a look with: DISPLAY=:77 import -window root shot.png
# Whatever ends the demo (the tool's exit, Ctrl+C, kill), everything it
# started ends with it.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${PYLON_BUILD_DIR:-build}/bin
export TOKENSIM_STATE_DIR=${TOKENSIM_STATE_DIR:-$PWD/${PYLON_BUILD_DIR:-build}/demo-state}
mkdir -p "$TOKENSIM_STATE_DIR"

PYLON_PID="" TRAYER_PID="" XVFB_PID=""
stop() {
  # The tool first, so it can still reach its display while it shuts down.
  for pid in "$PYLON_PID" "$TRAYER_PID" "$XVFB_PID"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=:77
  Xvfb "$DISPLAY" -nolisten tcp -screen 0 1280x800x24 >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 &
  TRAYER_PID=$!
  echo "No display found: running on Xvfb $DISPLAY with a tray host."
fi

"$BIN/tokensim" demo
echo "Demo token inserted. Insert or remove more with: TOKENSIM_STATE_DIR=$TOKENSIM_STATE_DIR $BIN/tokensim --help"
# A child, not exec: the traps above must outlive the tool.
"$BIN/pylon" &
PYLON_PID=$!
status=0
wait "$PYLON_PID" || status=$?
PYLON_PID=""
exit "$status"
