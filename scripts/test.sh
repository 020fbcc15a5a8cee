#!/usr/bin/env bash
# Builds the test suites into the build tree (they are off in a plain build),
# runs every one of them, then builds, installs and removes the Debian
# packages (scripts/package-test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${PYLON_BUILD_DIR:-build}
bash scripts/check-layers.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DBUILD_TESTING=ON
cmake --build "$BUILD_DIR"
bash scripts/run-suites.sh "$BUILD_DIR"
bash scripts/package-test.sh
