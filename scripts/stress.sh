#!/usr/bin/env bash
# The long forms of the reliability checks: the settings store killed with
# SIGKILL at random moments and written by two copies at once, the settings
# file parser fuzzed, and hostile text through the main window. Meanwhile,
# on the machine these checks load, the tests with the real engine (engine,
# end-to-end, downloads, crash) run again and again. Prints each check's
# figures, then a summary; exits non-zero on any failure.
#
# Counts can be changed: VELLOR_STRESS_KILLS (default 1000),
# VELLOR_STRESS_SAVES (saves per writer, 500), VELLOR_STRESS_FUZZ_RUNS
# (inputs, 500000), VELLOR_STRESS_REPEATS (runs of each engine test, 100).
set -euo pipefail
cd "$(dirname "$0")/.."
kills=${VELLOR_STRESS_KILLS:-1000}
saves=${VELLOR_STRESS_SAVES:-500}
fuzz_runs=${VELLOR_STRESS_FUZZ_RUNS:-500000}
repeats=${VELLOR_STRESS_REPEATS:-100}
engine_tests=(engine_test e2e_test downloads_test reliability_crash_test)
# The program refuses root unless told; these checks may run as root only.
[ "$(id -u)" -ne 0 ] || export VELLOR_ALLOW_ROOT=1

# Packages and a first build as for everything else; then only what runs here.
[ -f build/CMakeCache.txt ] || scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target settings_stress reliability_hostile_test vellorplus \
  "${engine_tests[@]}" >/dev/null
# libFuzzer needs clang: the fuzz target is a project of its own.
CXX=clang++ cmake -S tests/fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" >/dev/null

log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT
failures=0
# Runs one check, shows its output and adds the failures it reports (one if
# it failed without saying how many).
check() {
  local name=$1
  shift
  local status=0
  "$@" >"$log/$name" 2>&1 || status=$?
  grep -v '^\[' "$log/$name" | grep -E 'failures: |FAILURE|Failure|ERROR|error' || true
  local reported
  reported=$(sed -n 's/.*failures: \([0-9][0-9]*\).*/\1/p' "$log/$name" | tail -1)
  if [ -n "$reported" ] && [ "$reported" -gt 0 ]; then
    failures=$((failures + reported))
  elif [ "$status" -ne 0 ]; then
    failures=$((failures + 1))
  fi
  if [ "$status" -ne 0 ]; then
    echo "$name failed (exit $status); its output:" >&2
    tail -40 "$log/$name" >&2
  fi
}

# Each case of the engine tests until it fails, at most $repeats times, four
# at once (each case is a ctest test of its own: <binary>.<Suite>.<Case>).
pattern="^($(IFS='|'; echo "${engine_tests[*]}"))[.]"
repeat_start=$(date +%s)
(cd build && ctest -R "$pattern" --repeat until-fail:"$repeats" -j"${#engine_tests[@]}" \
   --timeout 600 --output-on-failure >"$log/repeat" 2>&1) &
repeat_pid=$!

bin=build/tests/stress
check kill "$bin/settings_stress" kill --writer "$bin/settings_writer" --kills "$kills"
check concurrent "$bin/settings_stress" concurrent --writer "$bin/settings_writer" --saves "$saves"

# New inputs go to a scratch folder, never into the seed corpus.
mkdir -p "$log/corpus" build-fuzz/artifacts
check fuzz build-fuzz/settings_fuzz -runs="$fuzz_runs" -timeout=10 -max_len=16384 \
  -dict=tests/fuzz/settings.dict -artifact_prefix=build-fuzz/artifacts/ -print_final_stats=1 \
  "$log/corpus" tests/fuzz/corpus
fuzz_inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log/fuzz")
echo "settings file fuzzing: ${fuzz_inputs:-0} inputs, $(sed -n 's/^stat::new_units_added: *//p' "$log/fuzz") new units kept"

check hostile env VELLOR_TEST_NO_WM=1 build/tests/reliability/reliability_hostile_test

repeat_status=0
wait "$repeat_pid" || repeat_status=$?
repeat_seconds=$(($(date +%s) - repeat_start))
repeat_failures=0
echo
for test in "${engine_tests[@]}"; do
  runs=$(grep -cE "Test +#[0-9]+: $test[.][^ ]* " "$log/repeat" || true)
  failed=$(grep -E "Test +#[0-9]+: $test[.][^ ]* " "$log/repeat" | grep -vc ' Passed ' || true)
  echo "$test: $runs case runs, $failed failed"
  repeat_failures=$((repeat_failures + failed))
done
if [ "$repeat_status" -ne 0 ]; then
  [ "$repeat_failures" -gt 0 ] || repeat_failures=1
  echo "engine test repeats failed (exit $repeat_status); the failing runs:" >&2
  grep -E -A40 '\*\*\*(Failed|Timeout|Exception)' "$log/repeat" | tail -80 >&2
fi
failures=$((failures + repeat_failures))

kill_figure=$(sed -n 's/.*: \([0-9]*\) kills,.*/\1/p' "$log/kill")
saves_figure=$(sed -n 's/.*: 2 x \([0-9]*\) favorites saves.*/\1/p' "$log/concurrent")
hostile_figure=$(sed -n 's/^hostile inputs through the window: \([0-9]*\) tried.*/\1/p' "$log/hostile")
echo
echo "Stress suite"
echo "  kills survived:        ${kill_figure:-0}"
echo "  concurrent saves:      2 x ${saves_figure:-0}"
echo "  fuzz inputs:           ${fuzz_inputs:-0}"
echo "  hostile inputs tried:  ${hostile_figure:-0}"
echo "  engine test repeats:   the cases of ${#engine_tests[@]} tests x up to $repeats, failures: $repeat_failures," \
  "$repeat_seconds s"
echo "  failures: $failures"
[ "$failures" -eq 0 ]
