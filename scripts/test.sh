#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite. Each test binary that needs a
# display starts its own Xvfb (and openbox), so no display is needed here.
# The tests that need no display and the GUI tests with the fake web view run
# again built with AddressSanitizer and UBSan, with the settings fuzz target
# over its seed corpus and the short stress runs, beside the suite. Every pass
# runs even when an earlier one failed; the failures are listed at the end,
# and the exit status says whether there were any.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || { echo "FAILED: the build (scripts/setup.sh)"; exit 1; }

failures=()
# pass NAME COMMAND...: runs one pass and remembers it if it fails.
pass() {
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then return 0; fi
  failures+=("$name")
  return 1
}

# libFuzzer needs clang: the fuzz target is a project of its own.
build_fuzzer() {
  CXX=clang++ cmake -S tests/fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
    cmake --build build-fuzz -j"$(nproc)" >/dev/null
}
pass "the fuzz target (build-fuzz/)" build_fuzzer

# -O1 -g1 builds in half the time of -O2 -g and still gives line numbers.
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# Under the sanitizers: the tests that need no display, and the GUI tests with
# the fake web view (no engine: WebKit's own processes are not built with the
# sanitizers, and its JavaScript engine does not run under ASan).
display_free=(settings_test rules_test history_test)
fake_view=(browse_test favorites_test shell_window_test shell_notice_test shell_session_test shell_hidpi_test
           shell_wayland_test reliability_hostile_test)
build_sanitized() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELLOR_WERROR=ON \
    -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DVELLOR_SETTINGS_FUZZER="$PWD/build-fuzz/settings_fuzz" \
    -DVELLOR_GUI_LEAK_CHECK="${VELLOR_GUI_LEAK_CHECK:-OFF}" >/dev/null &&
    cmake --build build-asan -j"$(nproc)" --target "${display_free[@]}" settings_stress "${fake_view[@]}" \
      >/dev/null
}
sanitized=false
pass "the sanitizer build (build-asan/)" build_sanitized && sanitized=true

# The sanitized tests run beside the suite, on half the processors: the
# suite's last seconds are a few long tests on an otherwise idle machine.
# Their output follows the suite's. Each case is a test of its own
# (Binary.Suite.Case); the rest keep their names. The GUI tests' leak check
# (VELLOR_GUI_LEAK_CHECK=ON scripts/test.sh) and its suppressions:
# tests/CMakeLists.txt.
sanitized_log=$(mktemp)
trap 'rm -f "$sanitized_log"' EXIT
if $sanitized; then
  env UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$((($(nproc) + 1) / 2))" --timeout 300 \
    -R "^(settings_test|rules_test|history_test|browse_test|favorites_test|shell_window_test|\
shell_notice_test|shell_hidpi_test_scale[12]|reliability_hostile_test)[.]|\
^(stress_kill|stress_concurrent|settings_fuzz_corpus|shell_wayland_test_x?wayland)$" \
    >"$sanitized_log" 2>&1 &
  sanitized_pid=$!
fi
pass "the suite (build/)" ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300
if $sanitized; then
  sanitized_status=0
  wait "$sanitized_pid" || sanitized_status=$?
  pass "the display-free and fake-view GUI tests under ASan/UBSan (build-asan/)" \
    bash -c 'cat "$1"; exit "$2"' _ "$sanitized_log" "$sanitized_status"
fi

if ((${#failures[@]})); then
  echo
  echo "FAILED:"
  printf '  %s\n' "${failures[@]}"
  exit 1
fi
echo
echo "All passes succeeded."
