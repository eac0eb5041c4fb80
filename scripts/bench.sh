#!/usr/bin/env bash
# Measures Vellor+ against the floor (bench/floor.cpp, the least a WebKitGTK
# browser does) with Vellor+'s engine settings, the same floor at the
# engine's defaults, and surf, on an Xvfb display of its own with openbox:
# start-up, memory, CPU while a slow page loads, Enter -> title over local
# pages, idle CPU and wakeups, growth over many navigations. Takes about
# twenty minutes and ends with the targets met or not; BENCHMARKS.md
# tells the method and the latest figures.
#
# Installs what is missing (sudo for apt-get when not root), builds into
# build-bench/ (or $VELLOR_BENCH_BUILD) and runs bench/bench.py. Arguments go
# to it, e.g. --runs 5, --programs floor,vellor, --passes startup,
# --json figures.json.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/packages.sh surf python3

build="${VELLOR_BENCH_BUILD:-build-bench}"
configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLOR_BENCH=ON)
# A folder of its own needs no test framework; an existing one keeps its choice.
[ -f "$build/CMakeCache.txt" ] || configure+=(-DBUILD_TESTING=OFF)
cmake -S . -B "$build" "${configure[@]}" >/dev/null
cmake --build "$build" --target vellorplus vellor_bench_floor vellor_bench_launch -j"$(nproc)"

exec python3 bench/bench.py --build "$build" "$@"
