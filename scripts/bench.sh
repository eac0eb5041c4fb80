#!/usr/bin/env bash
# Measures Vellor+ against the floor (bench/floor.cpp, the least a WebKitGTK
# browser does) with Vellor+'s engine settings, in both orders (loaded before
# shown, and shown then loaded), the same floor at the engine's defaults, and
# surf, on an Xvfb display of its own with openbox: start-up, memory, CPU
# while a slow page loads, Enter -> title and UI CPU per navigation over local
# pages (the address typed into Vellor+'s box and the floor's entry alike),
# idle CPU and wakeups, growth over many navigations, the steps of each
# navigation from the programs' own marks, start-up over a full profile
# (100,000 pages of history) against an empty one, the memory of 1, 2 and 10
# tabs beside GNOME Web (and surf's windows), and the completion popup's delay
# over the full profile. Takes about an hour and ends with every target, met
# or not; BENCHMARKS.md tells the method and the latest figures.
#
# VELLOR_BENCH_QUICK=1 runs a reduced pass (a few minutes) that checks the
# whole bench works; its figures are too few to compare.
#
# Installs what is missing (sudo for apt-get when not root), builds into
# build-bench/ (or $VELLOR_BENCH_BUILD) and runs bench/bench.py. Arguments go
# to it, e.g. --runs 5, --programs floor,vellor, --passes startup,
# --bus private, --json figures.json.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/packages.sh surf epiphany-browser python3

build="${VELLOR_BENCH_BUILD:-build-bench}"
# The completion timing drives the real window through the tests' display
# helpers, so the folder is configured with the tests (only the bench's
# targets are built).
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLOR_BENCH=ON -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" --target vellorplus vellor_bench_floor vellor_bench_launch make_profile \
  vellor_bench_history vellor_bench_completion -j"$(nproc)"

exec python3 bench/bench.py --build "$build" "$@"
