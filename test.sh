#!/usr/bin/env bash
# Builds and runs every test: unit, screen, player and e2e tests (g++), the ALSA sinks in a QEMU guest,
# the built-in synth's live audio through PulseAudio, the unit tests again under ASan+UBSan (clang), the
# clock and player tests under TSan, and a short fuzz run.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
jobs=$(nproc)
fuzz_seconds=${ZKT_FUZZ_SECONDS:-60}

step() { printf '\n=== %s\n' "$*"; }

step "build (g++, Release)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DZKT_TESTS=ON -DZKT_BENCH=ON \
  >/dev/null
cmake --build build -j "$jobs"
step "unit tests"
ctest --test-dir build -LE 'e2e|package' --output-on-failure -j "$jobs"
# The tmux tests wait on a real terminal: fewer at once, and a run that a loaded machine made too slow
# gets another try.
step "end-to-end tests in tmux"
ctest --test-dir build -L e2e --output-on-failure -j 4 --repeat until-pass:3
step "Debian package"
ctest --test-dir build -L package --output-on-failure
step "ALSA sequencer, rawmidi and serial MIDI in a QEMU guest"
tests/alsa/run.sh build
step "built-in synth live through a PulseAudio null sink"
tests/audio/run.sh build

step "unit tests under ASan+UBSan (clang)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DZKT_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs"

step "clock and player tests under TSan"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ \
  -DZKT_SANITIZE=thread >/dev/null
cmake --build build-tsan -j "$jobs"
ctest --test-dir build-tsan -L tsan --output-on-failure -j "$jobs"

if ls fuzz/*.cpp >/dev/null 2>&1; then
  step "fuzzing (${fuzz_seconds} s each)"
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DZKT_FUZZ=ON -DZKT_TESTS=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs"
  for f in build-fuzz/fuzz_*; do
    name=${f##*/fuzz_}
    work=$(mktemp -d)
    cp -r "fuzz/corpus/$name/." "$work/" 2>/dev/null || true
    "$f" -max_total_time="$fuzz_seconds" -print_final_stats=1 -artifact_prefix=build-fuzz/ "$work" \
      > "build-fuzz/$name.log" 2>&1 || { tail -50 "build-fuzz/$name.log"; exit 1; }
    tail -3 "build-fuzz/$name.log"
    rm -rf "$work"
  done
fi
step "all tests passed"
