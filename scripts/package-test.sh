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

# Packages install under /usr, their system configuration under /etc/xdg,
# whatever prefix the tree was configured with (the test build's is the
# default): the layout test checks that, and installs under a scratch prefix.
[ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target pylon tokensim tokensim-rel tokensim-qlc pylon-p11-rel \
  pylon-p11-qlc man_pages
bash scripts/install-layout-test.sh "$BUILD_DIR"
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
for deb in "${debs[@]}"; do dpkg-deb --contents "$deb"; done | awk '{print $6}' |
  sed 's|^\.||; s|/$||' | grep -v '^$' | sort -u >"$WORK/paths"
while read -r path; do
  [ -d "$path" ] && echo "$path"
done <"$WORK/paths" >"$WORK/dirs-before" || true

echo "== installing"
$SUDO dpkg -i "${debs[@]}"
dpkg -L pylon pylon-tokensim | grep -v "^$" | sort -u >"$WORK/listed"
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
unset XDG_RUNTIME_DIR WAYLAND_DISPLAY XDG_CONFIG_DIRS
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config TMPDIR=$WORK QT_QPA_PLATFORM=xcb
mkdir -p "$HOME"
trayer --edge bottom --align right --height 24 >/dev/null 2>&1 &
TRAYER_PID=$!
# The tool looks for a tray once: the host's panel must be up first.
for _ in $(seq 100); do
  xwininfo -root -tree 2>/dev/null | grep -q '"panel"' && break
  sleep 0.1
done
sleep 1

# A docked icon is a named client window embedded below the tray host's
# panel: three levels down in xwininfo's tree.
icon_docked() { xwininfo -root -tree | grep -E '^ {11}0x' | grep -vq 'has no name'; }

# Starts the menu entry's command, waits for its icon (shown while a token is
# in), ends it with SIGTERM.
run_installed() {
  local what=$1
  "${command[@]}" >"$WORK/pylon.log" 2>&1 &
  PYLON_PID=$!
  local docked=""
  for _ in $(seq 150); do
    kill -0 "$PYLON_PID" 2>/dev/null || fail "$what: pylon ended: $(cat "$WORK/pylon.log")"
    if icon_docked; then
      docked=yes
      break
    fi
    sleep 0.2
  done
  [ -n "$docked" ] || fail "$what: no tray icon docked: $(cat "$WORK/pylon.log")"
  echo "== $what: the installed pylon ($exec_line) runs with its icon docked"
  kill "$PYLON_PID"
  wait "$PYLON_PID" || fail "$what: pylon did not end cleanly on SIGTERM"
  PYLON_PID=""
  for _ in $(seq 50); do icon_docked || break; sleep 0.1; done
  ! icon_docked || fail "$what: the icon stayed after the end"
}

# 1. As installed: /etc/xdg/pylon/pylon.ini, the PKCS#11 pair over p11-kit's
#    proxy, which finds a SoftHSM2 token of this test's own.
mkdir -p "$WORK/softhsm/tokens"
printf 'directories.tokendir = %s/softhsm/tokens\nobjectstore.backend = file\n' "$WORK" \
  >"$WORK/softhsm/softhsm2.conf"
export SOFTHSM2_CONF=$WORK/softhsm/softhsm2.conf
softhsm2-util --init-token --free --label "Package Test" --pin 12345678 --so-pin 87654321 \
  >/dev/null
run_installed "the system's pylon.ini (PKCS#11 pair, SoftHSM2 token)"

# 2. The user's own pylon.ini naming the installed virtual pair.
libdir=$(dirname "$(dpkg -L pylon-tokensim | grep '/libtokensim-rel.so$')")
mkdir -p "$XDG_CONFIG_HOME/pylon"
printf '[Module]\nRel=%s/libtokensim-rel.so\nQLC=%s/libtokensim-qlc.so\n' "$libdir" "$libdir" \
  >"$XDG_CONFIG_HOME/pylon/pylon.ini"
export TOKENSIM_STATE_DIR=$WORK/state
run_installed "the user's pylon.ini (virtual pair, demo token)"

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
