#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite. Each test binary that needs a
# display starts its own Xvfb (and openbox), so no display is needed here.
# Then the tests that need no display run again built with AddressSanitizer
# and UBSan, with the settings fuzz target over its seed corpus and the short
# stress runs; that run's summary ends the output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 300)

# libFuzzer needs clang: the fuzz target is a project of its own.
CXX=clang++ cmake -S tests/fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" >/dev/null
# -O1 -g1 builds in half the time of -O2 -g and still gives line numbers.
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DVELLOR_SETTINGS_FUZZER="$PWD/build-fuzz/settings_fuzz" >/dev/null
cmake --build build-asan -j"$(nproc)" --target settings_test rules_test settings_stress >/dev/null
cd build-asan
UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$(nproc)" --timeout 300 \
  -R '^(settings_test|rules_test|stress_kill|stress_concurrent|settings_fuzz_corpus)$'
