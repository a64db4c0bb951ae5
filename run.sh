#!/usr/bin/env bash
# Builds zkt (Release) if needed and runs it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
top=$PWD
scripts/deps.sh >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target zkt >/dev/null
cd "$OLDPWD"
exec "$top/build/zkt" "$@"
