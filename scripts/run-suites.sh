#!/usr/bin/env bash
# Runs every suite of one build tree: the windowless ones two at a time, then
# the end-to-end ones one by one (each brings up its own X server and bus).
# Usage: scripts/run-suites.sh BUILD_DIR
set -uo pipefail
dir=$1
status=0
ctest --test-dir "$dir" --output-on-failure --timeout 900 -LE e2e -j2 || status=1
ctest --test-dir "$dir" --output-on-failure --timeout 900 -L e2e || status=1
exit $status
