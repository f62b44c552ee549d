#!/usr/bin/env bash
# Sets everything up and starts the game in a window. Extra arguments go to kovira.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
exec "${BUILD_DIR:-$here/build}/kovira" "$@"
