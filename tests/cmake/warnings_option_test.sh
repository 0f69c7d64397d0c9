#!/usr/bin/env bash
# The project's warnings as a build configured without options meets them (a packager's plain
# build, the run command's): shown, and the build goes on; with KORVICARD_WERROR=ON, as the
# test command configures its builds, the build fails on them.
# usage: warnings_option_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1 work=$2
rm -rf "$work"
fixture=$src/tests/cmake/warning_fixture
# The fixture built with the options given; its output in $work/<name>.log.
build() {
  local name=$1
  shift
  cmake -S "$fixture" -B "$work/$name" -G Ninja -DKORVICARD_SOURCE_DIR="$src" "$@" \
    >"$work/$name.log" 2>&1 && cmake --build "$work/$name" >>"$work/$name.log" 2>&1
}
mkdir -p "$work"
if ! build plain; then
  cat "$work/plain.log"
  echo "a build configured without options failed on a warning"
  exit 1
fi
grep -q "warning: unused variable" "$work/plain.log" ||
  { cat "$work/plain.log"; echo "the warning was not shown"; exit 1; }
if build strict -DKORVICARD_WERROR=ON; then
  cat "$work/strict.log"
  echo "KORVICARD_WERROR=ON: the build went on past a warning"
  exit 1
fi
grep -q "error: unused variable" "$work/strict.log" ||
  { cat "$work/strict.log"; echo "KORVICARD_WERROR=ON: failed, but not on the warning"; exit 1; }
echo "warnings: shown by default, errors with KORVICARD_WERROR=ON"
