#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for the given seconds.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-30}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTARNEL_FUZZ=ON -DTARNEL_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzzers
for f in build-fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  mkdir -p "build-fuzz/corpus-$name"
  echo "fuzzing $name for ${seconds}s"
  seeds="fuzz/${name#fuzz_}/seeds"
  [ -d "$seeds" ] || seeds=""
  # shellcheck disable=SC2086
  "$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "build-fuzz/corpus-$name" $seeds \
    > "build-fuzz/$name.log" 2>&1 || { tail -n 40 "build-fuzz/$name.log"; exit 1; }
  tail -n 2 "build-fuzz/$name.log"
done
