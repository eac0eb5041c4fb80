#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite. Each test binary that needs a
# display starts its own Xvfb (and openbox), so no display is needed here.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 300
