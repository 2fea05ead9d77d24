#!/bin/sh
# Installs what is missing, builds into build/ and starts the program on its
# bundled alias configuration (build/idapi32.cfg).
set -eu
cd "$(dirname "$0")/.."
sh tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
exec build/tarnel32
