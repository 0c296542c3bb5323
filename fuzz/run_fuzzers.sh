#!/usr/bin/env bash
# Runs every fuzz target of a `make fuzz` build for the given seconds, all at once, and prints
# what each ran and found. The seed corpus in the repository is only read: new inputs go to
# the build's own corpus, and an input that breaks a property is saved under artifacts/.
set -uo pipefail
build=${1:?build directory}
seconds=${2:?seconds per target}
here=$(cd "$(dirname "$0")" && pwd)
targets=(value_rule field_reader conversion split_capture key_decoder line_editor screen
  commit_record private_name worker_message line_marks)
# The report's target exists where halfcell-report is built.
[ -x "$build/fuzz/fuzz_report_extremes" ] && targets+=(report_extremes)

# fontconfig keeps its caches until the process ends: the report's target draws text.
export LSAN_OPTIONS="suppressions=$here/../tests/leak_suppressions.txt:print_suppressions=0"
mkdir -p "$build/corpus" "$build/artifacts" "$build/logs"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$here/corpus/$t"
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" "$build/corpus/$t" "$here/corpus/$t" \
    >"$build/logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
printf '%-14s %14s %10s  %s\n' target executions corpus result
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then result=clean; else result="FAILED (see $build/logs/$t.log)"; failed=1; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log" | tail -1)
  units=$(ls "$build/corpus/$t" | wc -l)
  printf '%-14s %14s %10s  %s\n' "$t" "${runs:-?}" "$units" "$result"
done
if [ "$failed" -ne 0 ]; then
  for t in "${targets[@]}"; do grep -h -A3 'property broken\|ERROR: \|runtime error' "$build/logs/$t.log"; done
fi
exit "$failed"
