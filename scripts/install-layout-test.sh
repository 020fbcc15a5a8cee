#!/usr/bin/env bash
# Where the files land, from a build tree configured without naming a prefix:
# `cmake --install --prefix P` puts everything under P (the system
# configuration under P/etc/xdg), `--prefix /usr` puts that under /etc/xdg,
# and the Debian packages hold /usr/... and /etc/xdg/... only. Needs no root.
# Usage: install-layout-test.sh [build dir] (the installable targets built).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=$(realpath "${1:-${PYLON_BUILD_DIR:-build}}")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "install layout test: $*" >&2; exit 1; }

ini_library() { sed -n "s/^$2=//p" "$1"; }

# 1. A scratch prefix holds every file, the system configuration included.
prefix=$WORK/prefix
cmake --install "$BUILD_DIR" --prefix "$prefix" >/dev/null
[ -s "$BUILD_DIR/install_manifest.txt" ] || fail "no install manifest"
while read -r path; do
  case "$path" in
    "$prefix"/*) ;;
    *) fail "installed outside the prefix $prefix: $path" ;;
  esac
done <"$BUILD_DIR/install_manifest.txt"
for path in bin/pylon etc/xdg/autostart/pylon.desktop etc/xdg/pylon/pylon.ini; do
  [ -f "$prefix/$path" ] || fail "missing under the prefix: $path"
done
# The system pylon.ini names the pair where this install put it.
for key in Rel QLC; do
  library=$(ini_library "$prefix/etc/xdg/pylon/pylon.ini" "$key")
  case "$library" in
    "$prefix"/*) [ -f "$library" ] || fail "pylon.ini's $key is not installed: $library" ;;
    *) fail "pylon.ini's $key lies outside the prefix: $library" ;;
  esac
done
echo "== --prefix $prefix: $(wc -l <"$BUILD_DIR/install_manifest.txt") files, all under it"

# 2. The prefix /usr puts the system configuration under /etc, as a
#    distribution does (staged with DESTDIR).
stage=$WORK/stage
DESTDIR=$stage cmake --install "$BUILD_DIR" --prefix /usr >/dev/null
for path in usr/bin/pylon etc/xdg/autostart/pylon.desktop etc/xdg/pylon/pylon.ini; do
  [ -f "$stage/$path" ] || fail "missing with the prefix /usr: /$path"
done
[ ! -e "$stage/usr/etc" ] || fail "the prefix /usr installed into /usr/etc"
library=$(ini_library "$stage/etc/xdg/pylon/pylon.ini" Rel)
case "$library" in
  /usr/lib/*/libpylon-p11-rel.so) [ -f "$stage$library" ] || fail "not installed: $library" ;;
  *) fail "pylon.ini's Rel for the prefix /usr: $library" ;;
esac
echo "== --prefix /usr: system configuration in /etc/xdg"

# 3. The packages, built in this tree as it is configured.
(cd "$BUILD_DIR" && cpack -G DEB -B "$WORK/packages" >/dev/null)
for deb in "$WORK"/packages/*.deb; do
  dpkg-deb -c "$deb" | awk '{print $6}' >"$WORK/contents"
  bad=$(grep -v -e '^\./$' -e '^\./usr/' -e '^\./etc/xdg/' -e '^\./etc/$' "$WORK/contents" || true)
  [ -z "$bad" ] || fail "$(basename "$deb") holds files outside /usr and /etc/xdg: $bad"
  ! grep -q '^\./usr/local/' "$WORK/contents" || fail "$(basename "$deb") holds /usr/local"
  case "$(dpkg-deb --field "$deb" Package)" in
    pylon)
      for path in ./usr/bin/pylon ./etc/xdg/autostart/pylon.desktop ./etc/xdg/pylon/pylon.ini; do
        grep -qxF "$path" "$WORK/contents" || fail "pylon package lacks $path"
      done
      mkdir -p "$WORK/pylon-deb"
      dpkg-deb -x "$deb" "$WORK/pylon-deb"
      library=$(ini_library "$WORK/pylon-deb/etc/xdg/pylon/pylon.ini" Rel)
      [ -f "$WORK/pylon-deb$library" ] || fail "the package's pylon.ini names $library"
      dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles >"$WORK/conffiles"
      grep -qxF /etc/xdg/autostart/pylon.desktop "$WORK/conffiles" || fail "conffiles"
      ;;
  esac
  echo "== $(basename "$deb"): /usr and /etc/xdg only"
done
echo "== install layout test passed"
