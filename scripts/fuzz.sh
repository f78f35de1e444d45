#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each for a while, seeded from the
# shared subtitle corpus. Usage: scripts/fuzz.sh [SECONDS_PER_HARNESS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON \
  -DCORVANE_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_subtitle fuzz_bridge

corpus="$root/../shared/corpus"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for harness in subtitle bridge; do
  work="$build/corpus-$harness"
  mkdir -p "$work"
  seeds=()
  if [ "$harness" = subtitle ] && [ -d "$corpus" ]; then
    seeds=("$corpus/subtitles" "$corpus/encodings")
  fi
  echo "fuzz: $harness for ${seconds}s"
  "$build/tests/fuzz/fuzz_$harness" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
    -artifact_prefix="$build/" -print_final_stats=1 "$work" "${seeds[@]}" 2>&1 | tail -n 40
done
