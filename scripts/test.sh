#!/usr/bin/env bash
# Runs every test suite of an existing build.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${PYLON_BUILD_DIR:-build}
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 900
