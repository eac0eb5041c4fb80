#!/usr/bin/env bash
# Measures Vellor+ against the floor (bench/floor.cpp, the least a WebKitGTK
# browser does) and surf, on an Xvfb display of its own with openbox:
# start-up, memory, CPU while a slow page loads and wakeups when idle. Takes
# about ten minutes; BENCHMARKS.md tells the method and the latest figures.
#
# Installs what is missing (sudo for apt-get when not root), builds into
# build-bench/ (or $VELLOR_BENCH_BUILD) and runs bench/bench.py. Arguments go
# to it, e.g. --runs 5, --programs floor,vellor, --json figures.json.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  libgtkmm-3.0-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev librsvg2-bin
  fonts-noto-cjk bubblewrap xdg-dbus-proxy
  xvfb xauth openbox x11-utils xdotool surf python3
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build="${VELLOR_BENCH_BUILD:-build-bench}"
configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLOR_BENCH=ON)
# A folder of its own needs no test framework; an existing one keeps its choice.
[ -f "$build/CMakeCache.txt" ] || configure+=(-DBUILD_TESTING=OFF)
cmake -S . -B "$build" "${configure[@]}" >/dev/null
cmake --build "$build" --target vellorplus vellor_bench_floor vellor_bench_launch -j"$(nproc)"

exec python3 bench/bench.py --build "$build" "$@"
