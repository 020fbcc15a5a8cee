#!/usr/bin/env bash
# Starts Pylon against the virtual token backend with one demo token inserted.
# Without a display it brings up Xvfb with a tray host, so the tool runs
# headless; take a look with: DISPLAY=:77 import -window root shot.png
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${PYLON_BUILD_DIR:-build}/bin
export TOKENSIM_STATE_DIR=${TOKENSIM_STATE_DIR:-$PWD/${PYLON_BUILD_DIR:-build}/demo-state}
mkdir -p "$TOKENSIM_STATE_DIR"

if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=:77
  Xvfb "$DISPLAY" -nolisten tcp -screen 0 1280x800x24 >/dev/null 2>&1 &
  XVFB_PID=$!
  trap 'kill $XVFB_PID 2>/dev/null || true' EXIT
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 &
  echo "No display found: running on Xvfb $DISPLAY with a tray host."
fi

"$BIN/tokensim" demo
echo "Demo token inserted. Insert or remove more with: TOKENSIM_STATE_DIR=$TOKENSIM_STATE_DIR $BIN/tokensim --help"
exec "$BIN/pylon"
