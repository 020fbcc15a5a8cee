#!/usr/bin/env bash
# Starts Pylon against the virtual token backend with the demo token inserted
# (made on the first run, inserted again on later ones: there is only ever one).
# Without a display it brings up Xvfb on a free display with a tray host, so
# the tool runs headless; the display is printed for screenshots
# (DISPLAY=:N import -window root shot.png).
# Whatever ends the demo (the tool's exit, Ctrl+C, kill), everything it
# started ends with it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${PYLON_BUILD_DIR:-build}
case "$BUILD_DIR" in
  /*) ;;
  *) BUILD_DIR=$PWD/$BUILD_DIR ;;
esac
BIN=$BUILD_DIR/bin
export TOKENSIM_STATE_DIR=${TOKENSIM_STATE_DIR:-$BUILD_DIR/demo-state}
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
  # -displayfd: the server picks a free display and writes its number.
  exec 9< <(exec Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x800x24 2>/dev/null)
  XVFB_PID=$!
  if ! read -r -t 15 number <&9; then
    echo "Xvfb did not start" >&2
    exit 1
  fi
  export DISPLAY=:$number
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1 || { echo "display $DISPLAY does not answer" >&2; exit 1; }
  trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 &
  TRAYER_PID=$!
  # The tool looks for a tray once; give the host time to claim it.
  for _ in $(seq 50); do
    xwininfo -root -tree 2>/dev/null | grep -q '"panel"' && break
    sleep 0.1
  done
  echo "No display found: running on Xvfb $DISPLAY with a tray host."
fi

# One demo token, however often the demo runs.
demo=$("$BIN/tokensim" list | awk '$3 == "\"Demo" && $4 == "Token\"" { print $1; exit }')
if [ -z "$demo" ]; then
  "$BIN/tokensim" demo
elif "$BIN/tokensim" list | grep -q "^$demo .* not inserted\$"; then
  "$BIN/tokensim" insert "$demo" >/dev/null
  echo "Demo token $demo (PIN 12345678 unless you changed it) inserted again."
else
  echo "Demo token $demo is inserted."
fi
echo "Insert or remove more with: TOKENSIM_STATE_DIR=$TOKENSIM_STATE_DIR $BIN/tokensim --help"
# A child, not exec: the traps above must outlive the tool.
"$BIN/pylon" &
PYLON_PID=$!
status=0
wait "$PYLON_PID" || status=$?
PYLON_PID=""
exit "$status"
