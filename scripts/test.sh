#!/usr/bin/env bash
# Installs what is missing, builds under the sanitizers and runs the whole suite, then builds the
# optimised configuration, both with every compiler warning an error (KORVICARD_WERROR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
jobs=$(nproc)
cmake --preset asan -DKORVICARD_WERROR=ON
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
# The release preset, so warnings that only -O2 finds fail the suite too, in a tree of its own:
# build/release stays the run command's, configured with warnings that do not stop its build.
cmake --preset release -B build/release-werror -DKORVICARD_WERROR=ON
cmake --build build/release-werror -j "$jobs"
