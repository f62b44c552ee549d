#!/usr/bin/env bash
# Configures and builds the game, its tools and its tests; the build also makes
# the assets (art, sound, music) into build/res.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
# A new tree is made for Ninja where it is installed: it compiles each layer's files
# without waiting for the layer below to be archived, so the cores stay busy. A tree
# made before keeps its generator (CMake cannot change it in place).
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build" -j "$(nproc)"
