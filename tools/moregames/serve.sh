#!/usr/bin/env bash
# Starts a local more-games service (127.0.0.1, a free port) and, with "play", the game
# pointed at it:  bash tools/moregames/serve.sh [play [kovira arguments…]]
# KOVIRA_MOREGAMES_ATTACK=<attack> serves a hostile service instead (see service_main.cpp).
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${KOVIRA_BUILD_DIR:-$here/build}"
cmake --build "$build" --target kovira_moregames_service >/dev/null
fifo="$(mktemp -u)"
mkfifo "$fifo"
"$build/tools/moregames/kovira_moregames_service" ${KOVIRA_MOREGAMES_ATTACK:+"$KOVIRA_MOREGAMES_ATTACK"} >"$fifo" &
service=$!
trap 'kill "$service" 2>/dev/null; rm -f "$fifo"' EXIT
read -r line <"$fifo"
export "${line?}"
echo "more-games service: $KOVIRA_MOREGAMES_URL (Ctrl-C stops it)"
if [[ "${1:-}" == "play" ]]; then
    shift
    "$build/kovira" "$@"
else
    wait "$service"
fi
