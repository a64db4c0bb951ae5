#!/usr/bin/env bash
# Builds zkt (Release) if needed and runs it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
top=$PWD
scripts/deps.sh run >&2
# A first build here is zkt's alone: the tests' packages may not be there (./test.sh turns them on).
options=()
[ -f build/CMakeCache.txt ] || options=(-DZKT_TESTS=OFF -DZKT_BENCH=OFF)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null
cmake --build build --target zkt >/dev/null
cd "$OLDPWD"
exec "$top/build/zkt" "$@"
