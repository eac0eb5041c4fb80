#!/usr/bin/env bash
# Sets up, builds and starts the browser.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ "$(id -u)" -eq 0 ] && [ -z "${VELLOR_ALLOW_ROOT:-}" ]; then
  # Vellor+ refuses to run as root: its web processes would keep root's
  # powers. This script is also what containers and CI (often root only)
  # start, so it lets root through and says so; the window shows a bar too.
  echo "scripts/run.sh: running as root; setting VELLOR_ALLOW_ROOT=1 so that Vellor+ starts." \
    "Pages then run with root's powers: use an ordinary user where you can." >&2
  export VELLOR_ALLOW_ROOT=1
fi
exec build/vellorplus
