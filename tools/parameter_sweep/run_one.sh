#!/bin/bash
# Runs planned runs one after the other: PROGRAM on RUN_FOLDER/parameters.txt,
# in the run's folder, standard input from /dev/null, standard output and error
# kept in stdout.txt and stderr.txt. When the program has ended, RUN_FOLDER/status
# holds "EXIT_STATUS START END" (seconds since the epoch); a run whose status
# file is missing or empty never ended. A signal to this script lets the running
# program end (it gets the signal too under parallel and Slurm), records it, and
# runs no more.
#   run_one.sh PROGRAM RUN_FOLDER...
LC_NUMERIC=C  # a point in the times, whatever the locale
program=$1
shift
stop=0
trap 'stop=1' TERM INT HUP
worst=0
for folder; do
  [ "$stop" -eq 0 ] || break
  if ! cd "$folder"; then worst=1; continue; fi
  # An empty status until the program has ended; Resum.dat to hold this run's line
  # only. Redirections, not rm: no process is started but the program.
  : >status
  [ ! -e Resum.dat ] || : >Resum.dat
  start=$EPOCHREALTIME
  "$program" parameters.txt </dev/null >stdout.txt 2>stderr.txt
  code=$?
  end=$EPOCHREALTIME
  echo "$code $start $end" >status
  [ "$code" -le "$worst" ] || worst=$code
done
[ "$stop" -eq 0 ] || exit 143
exit "$worst"
