#!/bin/sh
# Installs what is missing, builds into build/ and runs every test.
# Extra arguments go to cmake's configure step.
set -eu
cd "$(dirname "$0")/.."
sh tools/install-deps.sh
build=${TARNEL_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
