#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs (only those missing) and
# builds it into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLOR_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
