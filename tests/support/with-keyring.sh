#!/usr/bin/env bash
# Runs a command on a private session bus with a scratch Secret Service (gnome-keyring,
# its login keyring unlocked with a throwaway password), removed afterwards; the
# command sees KOVIRA_TEST_KEYRING=1. The developer's own keyring is never reached.
#   with-keyring.sh COMMAND [ARG...]
set -euo pipefail
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kovira-keyring-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/data" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" HOME="$scratch"
export KOVIRA_TEST_KEYRING=1
# Not exec'd: the shell stays to run the trap that removes the scratch folder.
dbus-run-session -- bash -c '
  printf scratch | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' keyring "$@"
