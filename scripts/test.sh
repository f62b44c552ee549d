#!/usr/bin/env bash
# Installs what is missing, refuses a C++ file that differs from .clang-format and
# an include or module name of src/ that reaches up its layers (cmake/Layers.cmake),
# builds everything (assets included), links each layer with only the layers below it
# and runs every test;
# then builds the tests again with the sanitizers (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer, LeakSanitizer) on the same assets and runs them too, and
# last builds them with ThreadSanitizer and runs the tests whose code uses threads.
# SKIP_SANITIZE=1 runs the normal suite only; SKIP_TSAN=1 leaves out the thread pass.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/format.sh" --check
cmake -DSOURCE_DIR="$here" -P "$here/cmake/CheckLayers.cmake"
bash "$here/scripts/build.sh"
# every layer links with only the layers below it
cmake --build "${BUILD_DIR:-$here/build}" -j "$(nproc)" --target layer_links >/dev/null
(cd "${BUILD_DIR:-$here/build}" && ctest --output-on-failure -j "$(nproc)" --timeout 600)
if [ "${SKIP_SANITIZE:-0}" != 1 ]; then
  bash "$here/scripts/test-sanitize.sh"
  if [ "${SKIP_TSAN:-0}" != 1 ]; then
    bash "$here/scripts/test-thread.sh"
  fi
fi
