#!/usr/bin/env bash
# On an interactive terminal the programs wait for one key, without echo, after
# their usage text; a pseudo-terminal from script(1) stands in for the user.
set -u
status=0
for program in "$@"; do
  # No key: the program is still waiting when the time-out ends it.
  sleep 2 | timeout 1 script -qec "$program" /dev/null >/dev/null
  code=$?
  if [ "$code" -ne 124 ]; then echo "FAIL $program did not wait for a key (status $code)"; status=1; fi

  # One key: the program ends with its usage status, and the key is not echoed.
  output=$( (sleep 1; printf '#') | timeout 10 script -qec "$program" /dev/null)
  code=$?
  if [ "$code" -ne 2 ]; then echo "FAIL $program did not end after a key (status $code)"; status=1; fi
  case "$output" in *#*) echo "FAIL $program echoed the key"; status=1 ;; esac
done
[ "$status" -eq 0 ] && echo "key wait: passed"
exit "$status"
