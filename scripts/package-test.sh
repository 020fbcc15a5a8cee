#!/usr/bin/env bash
# Builds the Debian packages from the plain build tree, installs them, starts
# the installed pylon as its menu entry does under Xvfb with a tray host (the
# tray icon must dock), runs `pylon --version`, then purges the packages and
# checks that every file they listed is gone. Needs root (or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${PYLON_BUILD_DIR:-build}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Packages install under /usr, their system configuration under /etc/xdg.
if ! grep -q '^CMAKE_INSTALL_PREFIX:PATH=/usr$' "$BUILD_DIR/CMakeCache.txt" 2>/dev/null; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
fi
cmake --build "$BUILD_DIR" --target pylon tokensim tokensim-rel tokensim-qlc pylon-p11-rel \
  pylon-p11-qlc man_pages
rm -rf "$BUILD_DIR/packages"
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
mapfile -t debs < <(ls "$BUILD_DIR"/packages/*.deb)
echo "== packages: ${debs[*]}"
for deb in "${debs[@]}"; do
  dpkg-deb --field "$deb" Package Depends
done

WORK=$(mktemp -d)
PYLON_PID="" TRAYER_PID="" XVFB_PID=""
cleanup() {
  for pid in "$PYLON_PID" "$TRAYER_PID" "$XVFB_PID"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  $SUDO dpkg --purge pylon-tokensim pylon >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }

# Leftovers of an earlier, interrupted run.
$SUDO dpkg --purge pylon-tokensim pylon >/dev/null 2>&1 || true

# Which of the packages' directories existed before (shared ones stay).
dpkg-deb --contents "${debs[@]}" | awk '{print $6}' | sed 's|^\.||; s|/$||' | grep -v '^$' |
  sort -u >"$WORK/paths"
while read -r path; do
  [ -d "$path" ] && echo "$path"
done <"$WORK/paths" >"$WORK/dirs-before" || true

echo "== installing"
$SUDO dpkg -i "${debs[@]}"
dpkg -L pylon pylon-tokensim | sort -u >"$WORK/listed"
echo "== installed files:"
while read -r path; do
  [ -d "$path" ] || echo "  $path"
done <"$WORK/listed"

desktop-file-validate /usr/share/applications/pylon.desktop /etc/xdg/autostart/pylon.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.pylon.Pylon.metainfo.xml
version=$(pylon --version)
echo "== pylon --version: $version"
[ "$version" = "pylon $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")" ] ||
  fail "unexpected version: $version"
zcat /usr/share/man/man1/pylon.1.gz | grep -q '^\.TH PYLON 1' || fail "man page pylon.1"
TOKENSIM_STATE_DIR=$WORK/state tokensim demo >/dev/null || fail "installed tokensim"

# The menu entry's command, in a session of its own: a private X server with
# a tray host, a fresh home, no runtime directory (the lock goes to TMPDIR).
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/pylon.desktop)
read -r -a command <<<"$exec_line"
exec 9< <(exec Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x800x24 2>/dev/null)
XVFB_PID=$!
read -r -t 15 display <&9 || fail "Xvfb reported no display"
export DISPLAY=:$display
unset XDG_RUNTIME_DIR WAYLAND_DISPLAY
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config TMPDIR=$WORK QT_QPA_PLATFORM=xcb
mkdir -p "$HOME"
trayer --edge bottom --align right --height 24 >/dev/null 2>&1 &
TRAYER_PID=$!
# The tray host must own the selection before the tool looks for it.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 || true
  xwininfo -root -tree 2>/dev/null | grep -q '"trayer"\|panel' && break
  sleep 0.1
done
sleep 1
"${command[@]}" >"$WORK/pylon.log" 2>&1 &
PYLON_PID=$!
docked=""
for _ in $(seq 150); do
  kill -0 "$PYLON_PID" 2>/dev/null || fail "pylon ended: $(cat "$WORK/pylon.log")"
  # A docked icon is a named client window embedded below the tray host's
  # panel: three levels down in xwininfo's tree.
  if xwininfo -root -tree | grep -E '^ {11}0x' | grep -vq 'has no name'; then
    docked=yes
    break
  fi
  sleep 0.2
done
[ -n "$docked" ] || fail "no tray icon docked: $(cat "$WORK/pylon.log")"
echo "== the installed pylon ($exec_line) runs with its icon docked"
kill "$PYLON_PID"
wait "$PYLON_PID" || fail "pylon did not end cleanly on SIGTERM"
PYLON_PID=""

echo "== purging"
$SUDO dpkg --purge pylon-tokensim pylon
left=0
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    if [ -d "$path" ] && [ ! -L "$path" ] && grep -qxF "$path" "$WORK/dirs-before"; then
      continue
    fi
    echo "left behind: $path" >&2
    left=1
  fi
done <"$WORK/listed"
[ "$left" -eq 0 ] || fail "files left after purge"
echo "== package test passed: installed, docked, removed without a trace"
