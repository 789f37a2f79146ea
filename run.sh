#!/usr/bin/env bash
# Sets up, builds (Release) and starts Velmora.
set -eu
cd "$(dirname "$0")"
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
exec build/app/velmora "$@"
