#!/usr/bin/env bash
# Installs what the engine needs, builds it and runs the tests: every test in
# the normal build, then what needs a sanitizer in the ThreadSanitizer and the
# AddressSanitizer+UndefinedBehaviorSanitizer builds (README, "Tests and CI").
# RIRA_SKIP_SANITIZERS=1 stops after the normal build's tests.
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)
# Most tests wait on a window, a server or a child process: run more of them
# than there are cores.
test_jobs=$((jobs * 2 > 8 ? jobs * 2 : 8))

phases=()
phase_name=""
phase_start=$SECONDS
phase() {
  [ -z "$phase_name" ] || phases+=("$(printf '%6ds  %s' $((SECONDS - phase_start)) "$phase_name")")
  phase_name=$1
  phase_start=$SECONDS
  [ -z "$phase_name" ] || printf '\n==> %s\n' "$phase_name"
}
summary() {
  phase ""
  printf '\n==> time by phase\n'
  printf '%s\n' "${phases[@]}"
  printf '%6ds  in all\n' "$SECONDS"
}
trap summary EXIT

# The leak checker's record of dynamic TLS, taken by intercepting
# __tls_get_addr, goes wrong in programs whose GL driver starts worker threads:
# at exit it reads a made-up range and crashes. That record is left off.
run_tests() {
  local dir=$1
  shift
  xvfb-run -a -s "-screen 0 1920x1080x24" \
    env SDL_AUDIODRIVER=dummy RIRA_UNATTENDED=1 QUILLMOOR_SETTINGS_DIR="$PWD/$dir/settings" \
        LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
        ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0" \
    ctest --test-dir "$dir" --output-on-failure -j "$test_jobs" "$@"
}

phase "installing packages"
./scripts/install-deps.sh

# The tests start python3 hundreds of times. They run Debian's interpreter, the
# one the packages above give their modules to, even when a version manager's
# shim stands before it on PATH: a shim costs a second a start on a busy machine.
if [ -x /usr/bin/python3 ]; then
  python_bin=$(mktemp -d)
  trap 'rm -rf "$python_bin"; summary' EXIT
  ln -s /usr/bin/python3 "$python_bin/python3"
  PATH="$python_bin:$PATH"
fi

phase "normal build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRIRA_BUILD_BENCHMARKS=OFF
cmake --build build -j "$jobs"

phase "normal build: every test"
run_tests build

if [ "${RIRA_SKIP_SANITIZERS:-0}" = 1 ]; then
  echo "RIRA_SKIP_SANITIZERS=1: the sanitizer builds are left out."
  exit 0
fi
echo "(RIRA_SKIP_SANITIZERS=1 leaves out the sanitizer builds that follow)"

# The threaded parts: the debugger's network thread, the event system's bank
# loader, the game layer's loads on the IO thread and the characters' and
# particle effects' jobs on the thread pool. Only their tests are built so.
phase "ThreadSanitizer build"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DRIRA_SANITIZE_THREAD=ON -DRIRA_BUILD_BENCHMARKS=OFF
cmake --build build-tsan -j "$jobs" --target kx2hb_network_tests soundevents_loader_tests game_tests kxeffects_tests

phase "ThreadSanitizer build: threaded tests"
ctest --test-dir build-tsan --output-on-failure -j "$test_jobs" \
  -R '^(DebuggerNetworkTest\.|SoundBankLoaderTest\.|KXRigDataTest\.ManyParallelLoads|KXDynamicMeshTest\.CrowdsEndAlike|EffectsTest\.EightyInfiniteEffects)'

# clang, for the undefined-behaviour checks g++ lacks (float-to-integer
# overflow among them) and libFuzzer for the fuzz targets.
phase "AddressSanitizer+UndefinedBehaviorSanitizer build (clang)"
cmake -S . -B build-sanitize -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DRIRA_SANITIZE=ON -DRIRA_BUILD_BENCHMARKS=OFF
cmake --build build-sanitize -j "$jobs"

phase "sanitizer build: unit tests, fuzz targets and the Lua cases that reach native code"
run_tests build-sanitize
