#!/usr/bin/env bash
# Fuzzes the gauge for a bounded time, starting from the seed corpus and the
# former findings. A finding fails the run; the input that caused it is kept
# in BUILD_DIR/fuzz-findings/ and belongs in fuzz/regressions/ once fixed, so
# that every later test run replays it.
#
# Usage: scripts/fuzz.sh [BUILD_DIR] [SECONDS] [TARGET]
#   (default: build-asan, 60, gauge; TARGET atspi fuzzes the accessibility
#   bridge's message handlers instead, from fuzz/corpus-atspi)
# Environment: GLEAM_FUZZ_SEED fixes libFuzzer's seed (default: 1 when CI=true,
#   else a new one each run)
# The fuzzer is built by a Clang build, best the sanitizer build that
# scripts/test-sanitizers.sh makes.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-asan}
seconds=${2:-${GLEAM_FUZZ_SECONDS:-60}}
target=${3:-gauge}
case "$target" in
  gauge) fuzzer=$build/bin/gleamgauge-fuzz corpus=$root/fuzz/corpus regressions=$root/fuzz/regressions
         options=(-max_len=8192 -len_control=0 -dict="$root/fuzz/gauge.dict") ;;
  atspi) fuzzer=$build/bin/gleamgauge-fuzz-atspi corpus=$root/fuzz/corpus-atspi regressions=$root/fuzz/regressions-atspi
         options=(-max_len=4096) ;;
  *) echo "fuzz: unknown target '$target' (gauge or atspi)" >&2; exit 2 ;;
esac

if [ ! -x "$fuzzer" ]; then
  echo "fuzz: $fuzzer is missing; build it with a Clang build (scripts/test-sanitizers.sh)" >&2
  exit 1
fi

# New inputs go to a work folder; the committed corpus is only read.
suffix=${target/gauge/}
work=$build/fuzz-work${suffix:+-$suffix}
findings=$build/fuzz-findings${suffix:+-$suffix}
log=$build/fuzz${suffix:+-$suffix}.log
mkdir -p "$work" "$findings"
cases=("$work" "$corpus")
[ -d "$regressions" ] && cases+=("$regressions")

# Faces of every kind FreeType reads, whole, cut short and broken, made from
# the fonts Debian ships; the fuzzer asks for them by family name.
fonts=$build/fuzz-fonts
if [ "$target" = gauge ]; then
  if [ ! -f "$fonts/families.txt" ]; then
    /usr/bin/python3 "$root/fuzz/make-fonts.py" "$fonts" | grep -v '^FFTM' || true
  fi
  export FONTCONFIG_FILE=$fonts/fonts.conf
  export GLEAM_FUZZ_FONT_FAMILIES=$fonts/families.txt
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-"halt_on_error=1:detect_leaks=1:print_stacktrace=1"}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-"halt_on_error=1:print_stacktrace=1"}
# The leak checks after inputs run while fonts are loaded (scripts/lsan.supp).
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# One input may take at most 10 s and 2 GiB. Programs grow to thousands of
# operations: -len_control=0 lets the mutations use the whole of -max_len at
# once (libFuzzer otherwise raises its limit only while no new coverage comes).
# In CI the mutations follow a fixed seed, so that a run explores what a
# longer run with the same seed explored before it and a finding there is
# one that any run with that seed meets; elsewhere each run takes a new seed.
seed=${GLEAM_FUZZ_SEED:-}
[ -z "$seed" ] && [ "${CI:-}" = true ] && seed=1
[ -n "$seed" ] && options+=(-seed="$seed")
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  "${options[@]}" -artifact_prefix="$findings/" -print_final_stats=1 \
  "${cases[@]}" 2>"$log" || status=$?
grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb|INFO: Loaded|Done)' \
  "$log" || true
if [ "$status" -ne 0 ]; then
  # What failed first (the stack traces that follow can be long), then the end.
  grep -E -m 5 'invariant violated|ERROR: |SUMMARY: |runtime error' "$log" >&2 || true
  tail -n 40 "$log" >&2
  echo "fuzz: finding after fuzzing; the input is in $findings/" >&2
  exit 1
fi
echo "fuzz ($target): no finding in ${seconds} s"
