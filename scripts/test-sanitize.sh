#!/usr/bin/env bash
# Builds the tests with clang, AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer (CMake preset "sanitize", in build-sanitize/) and runs them. The assets
# are not built again: the build uses those of the normal build (build/res), so run
# scripts/build.sh (or scripts/test.sh) first. Extra arguments go to ctest
# (e.g. -R GameScene).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
sanitize="${SANITIZE_BUILD_DIR:-$here/build-sanitize}"
if [ ! -d "$build/res/model" ]; then
  echo "test-sanitize: no built resources in $build/res; run scripts/build.sh first" >&2
  exit 1
fi
cmake --preset sanitize -S "$here" -B "$sanitize" -DKOVIRA_SHARED_RES="$build/res" >/dev/null
cmake --build "$sanitize" -j "$(nproc)" --target kovira kovira_tests
cd "$sanitize"
ctest --output-on-failure -j "$(nproc)" --timeout 900 "$@"
