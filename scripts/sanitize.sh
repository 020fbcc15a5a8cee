#!/usr/bin/env bash
# Builds the address+undefined and the thread sanitizer variants and runs
# every suite under each.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# QProcess forks while library threads run; the child only execs.
export TSAN_OPTIONS="suppressions=$ROOT/tests/tsan.supp:die_after_fork=0:halt_on_error=1:second_deadlock_stack=1"
for kind in address thread; do
  dir=build-${kind/address/asan}
  dir=${dir/thread/tsan}
  cmake -S . -B "$dir" -G Ninja -DPYLON_SANITIZE=$kind -DBUILD_TESTING=ON
  cmake --build "$dir"
  echo "== $kind sanitizer"
  bash scripts/run-suites.sh "$dir"
done
