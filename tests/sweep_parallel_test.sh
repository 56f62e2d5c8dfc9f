#!/usr/bin/env bash
# End-to-end sweeps with GNU parallel: plan, run, collect.
#   - every planned run has its row, and each finished run its results;
#   - running again runs nothing; a run whose outputs are deleted is run again, alone;
#   - a run the program refuses keeps its row with its status and message;
#   - a run killed by a signal is interrupted, keeps its row, and runs again;
#   - a roundfront sweep gets its fitted front velocity;
#   - a missing build, GNU parallel or sbatch is reported.
#   sweep_parallel_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source=$1 build=$2
sweep=$source/tools/sweep
fixtures=$source/tests/sweeps
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The value of column NAME in row ROW (1 = first run) of a results.csv.
field() {
  awk -F, -v name="$2" -v row="$3" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == name) c = i }
                                     NR == row + 1 { print $c }' "$1"
}

# Status files' modification times, one line per run.
stamps() { for f in "$1"/runs/*; do stat -c '%n %Y.%y' "$f/status" 2>/dev/null || echo "$f none"; done; }

# 1. Four thin-film runs.
s=$work/tiny
"$sweep" plan "$fixtures/tiny.toml" "$s" || fail "plan tiny"
"$sweep" run "$s" --build "$build" -j 2 || fail "run tiny ended with a non-zero status"
"$sweep" collect "$s" || fail "collect tiny"
[ "$(wc -l <"$s/results.csv")" -eq 5 ] || fail "results.csv of tiny has not 4 rows and a header"
for row in 1 2 3 4; do
  [ "$(field "$s/results.csv" state "$row")" = done ] || fail "tiny run $row is not done"
  [ -n "$(field "$s/results.csv" 'surface_T_at_peak_rate[K]' "$row")" ] || fail "tiny run $row has no peak temperature"
  [ -n "$(field "$s/results.csv" steps "$row")" ] || fail "tiny run $row has no step count"
done
# The same plan again changes nothing; a different plan in the same folder is refused.
"$sweep" plan "$fixtures/tiny.toml" "$s" | grep -q 'nothing changed' || fail "planning tiny again changed something"
if "$sweep" plan "$fixtures/with_refused.toml" "$s" 2>"$work/err"; then fail "a different plan was accepted"; fi
grep -q 'different plan' "$work/err" || fail "no message for a different plan: $(cat "$work/err")"

before=$(stamps "$s")
sleep 0.01
"$sweep" run "$s" --build "$build" >"$work/out" || fail "second run of tiny"
grep -q '^sweep: 0 of 4 runs to do' "$work/out" || fail "second run did something: $(cat "$work/out")"
[ "$(stamps "$s")" = "$before" ] || fail "second run touched a status file"

find "$s/runs/0003" -type f ! -name parameters.txt -delete
"$sweep" run "$s" --build "$build" >"$work/out" || fail "run after deleting run 3's outputs"
grep -q '^sweep: 1 of 4 runs to do' "$work/out" || fail "deleting run 3's outputs did not rerun one run: $(cat "$work/out")"
diff <(echo "$before") <(stamps "$s") | grep '^>' >"$work/changed"
[ "$(wc -l <"$work/changed")" -eq 1 ] || fail "not exactly one status file changed"
grep -q 'runs/0003/status ' "$work/changed" || fail "the rerun was not run 3"
cp "$s/results.csv" "$work/first.csv"
"$sweep" collect "$s" >/dev/null
cut -d, -f7 --complement "$s/results.csv" >"$work/second"
cut -d, -f7 --complement "$work/first.csv" | cmp -s - "$work/second" || fail "results of tiny changed after the rerun"

# 2. A refused run keeps its row, status and message.
r=$work/refused
"$sweep" plan "$fixtures/with_refused.toml" "$r" >/dev/null || fail "plan with_refused"
if "$sweep" run "$r" --build "$build" >/dev/null; then fail "a sweep with refused runs ended with status 0"; fi
"$sweep" collect "$r" >/dev/null || fail "collect with_refused"
[ "$(wc -l <"$r/results.csv")" -eq 5 ] || fail "results.csv of with_refused has not 4 rows and a header"
[ "$(field "$r/results.csv" state 2)" = failed ] || fail "refused run 2 is not 'failed'"
[ "$(field "$r/results.csv" exit_status 2)" = 1 ] || fail "refused run 2 has not exit status 1"
field "$r/results.csv" message 2 | grep -q 'linia 11' || fail "refused run 2 has not the program's message"
[ -z "$(field "$r/results.csv" 'surface_T_at_peak_rate[K]' 2)" ] || fail "refused run 2 has results"
[ "$(field "$r/results.csv" state 3)" = done ] || fail "run 3 of with_refused is not done"
"$sweep" run "$r" --build "$build" >"$work/out"
grep -q '^sweep: 2 of 4 runs to do' "$work/out" || fail "failed runs are not run again: $(cat "$work/out")"

# 3. A run killed by a signal is interrupted, keeps its row, and runs again. A
# stand-in for flatfront kills itself at 80 K/min.
k=$work/killed
mkdir -p "$work/fake/flatfront"
cat >"$work/fake/flatfront/flatfront" <<'FAKE'
#!/bin/bash
echo "stand-in run"
: >parameters.log
[ "$(sed -n 16p parameters.txt | cut -f1)" = 80 ] && kill -TERM $$
exit 0
FAKE
chmod +x "$work/fake/flatfront/flatfront"
"$sweep" plan "$fixtures/tiny.toml" "$k" >/dev/null
if "$sweep" run "$k" --build "$work/fake" >"$work/out"; then fail "a sweep with killed runs ended with status 0"; fi
grep -q '2 done, 2 interrupted' "$work/out" || fail "killed runs not reported: $(cat "$work/out")"
"$sweep" collect "$k" >/dev/null
[ "$(field "$k/results.csv" state 3)" = interrupted ] || fail "killed run 3 is not 'interrupted'"
[ "$(field "$k/results.csv" exit_status 3)" = 143 ] || fail "killed run 3 has not exit status 143"
field "$k/results.csv" message 3 | grep -q 'ended by signal 15' || fail "killed run 3 has no message"
"$sweep" run "$k" --build "$build" >"$work/out" || fail "rerun of the killed runs"
grep -q '^sweep: 2 of 4 runs to do' "$work/out" || fail "the killed runs were not run again: $(cat "$work/out")"

# 4. A roundfront sweep: the front velocity is fitted and set beside the travelling wave.
p=$work/pellet
"$sweep" plan "$fixtures/small_pellet.toml" "$p" >/dev/null && "$sweep" run "$p" --build "$build" >/dev/null \
  && "$sweep" collect "$p" >/dev/null || fail "small_pellet sweep"
for row in 1 2; do
  ratio=$(field "$p/results.csv" velocity_ratio "$row")
  awk -v r="$ratio" 'BEGIN { exit !(r > 0.85 && r < 1.15) }' || fail "pellet run $row: velocity ratio '$ratio' not near 1"
done

# 5. What is missing is named.
if "$sweep" run "$s" --build "$work/nowhere" 2>"$work/err"; then fail "a missing build was accepted"; fi
grep -q 'is not built' "$work/err" || fail "no message for a missing build: $(cat "$work/err")"
mkdir -p "$work/bin" && ln -s "$(python3 -c 'import sys; print(sys.executable)')" "$work/bin/python3"
if PATH=$work/bin "$sweep" run "$s" --build "$build" --force 2>"$work/err"; then fail "a missing GNU parallel was accepted"; fi
grep -q 'GNU parallel is not installed' "$work/err" || fail "no message for a missing parallel: $(cat "$work/err")"
if PATH=$work/bin "$sweep" run "$s" --build "$build" --force --slurm 2>"$work/err"; then fail "a missing sbatch was accepted"; fi
grep -q 'sbatch is not installed' "$work/err" || fail "no message for a missing sbatch: $(cat "$work/err")"

[ "$failures" -eq 0 ] && echo "sweep with GNU parallel: passed" && exit 0
echo "$failures failure(s)"
exit 1
