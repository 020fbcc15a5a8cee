#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the tool need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config \
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev libx11-dev libssl-dev \
  xvfb xauth trayer xdotool xclip x11-utils imagemagick chromium \
  fonts-dejavu-core fonts-wqy-microhei gcr xdg-utils \
  dbus at-spi2-core weston xwayland qt6-wayland \
  libp11-kit-dev p11-kit-modules softhsm2 opensc \
  desktop-file-utils appstream dpkg-dev fakeroot file gzip \
  libnss3-dev libnss3-tools openssl \
  firefox-esr
