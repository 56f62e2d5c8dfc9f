"""Running the unfinished runs of a plan with GNU parallel, or as a Slurm job array.

Both engines call run_one.sh, which runs the program in the run's folder and
writes the folder's status file. The list of runs to do (DIR/todo.txt for GNU
parallel, DIR/slurm/todo-N.txt for the N-th submission to Slurm) holds one run
id per line, all of the same width, so that an array task finds its share by
seeking, whatever the size of the sweep.
"""

import csv
import json
import math
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path


RUN_ONE = Path(__file__).resolve().parent / "run_one.sh"
DEFAULT_MAX_ARRAY_SIZE = 1001  # Slurm's default MaxArraySize


class RunError(Exception):
    pass


def read_status(run_dir):
    """(exit status, wall time in s) from a run's status file, or None when the run never ended."""
    try:
        fields = (Path(run_dir) / "status").read_text().split()
        return int(fields[0]), float(fields[2]) - float(fields[1])
    except (OSError, ValueError, IndexError):
        return None


def is_finished(run_dir):
    """A run that ended normally and whose outputs are still there."""
    status = read_status(run_dir)
    return status is not None and status[0] == 0 and (Path(run_dir) / "parameters.log").exists()


def plan_rows(directory):
    """Yields (run id, folder) of every planned run, reading plan.csv as a stream."""
    try:
        handle = open(Path(directory) / "plan.csv", encoding="utf-8", newline="")
    except OSError:
        raise RunError(f"{directory} holds no plan (plan.csv): run 'tools/sweep plan SWEEP.toml {directory}' first")
    with handle:
        reader = csv.reader(handle)
        next(reader)
        for row in reader:
            yield row[0], row[1]


def program_path(directory, build):
    try:
        name = json.loads((Path(directory) / "plan.json").read_text(encoding="utf-8"))["program"]
    except (OSError, ValueError, KeyError):
        raise RunError(f"{directory} holds no plan: run 'tools/sweep plan SWEEP.toml {directory}' first") from None
    path = Path(build).resolve() / name / name
    if not os.access(path, os.X_OK):
        raise RunError(f"the program {path} is not built: build it first (cmake --build {build} --target {name})"
                       " or give its build folder with --build")
    return path


def write_todo(directory, force, todo):
    """Writes the list of runs to do to the file todo; returns (to do, planned, id width)."""
    count = planned = 0
    width = None
    with open(todo, "w", encoding="utf-8") as out:
        for run_id, folder in plan_rows(directory):
            planned += 1
            width = width or len(run_id)
            if not force and is_finished(Path(directory) / folder):
                continue
            out.write(run_id + "\n")
            count += 1
    return count, planned, width or 0


def summarise(directory):
    """Counts of the planned runs by state, read from their status files."""
    counts = {}
    for _, folder in plan_rows(directory):
        state = run_state(Path(directory) / folder)
        counts[state] = counts.get(state, 0) + 1
    return counts


def run_state(run_dir):
    status = read_status(run_dir)
    if status is None:
        return "started" if (run_dir / "stdout.txt").exists() else "not run"
    if status[0] == 0:
        return "done"
    return "interrupted" if status[0] >= 128 else "failed"


def report(directory):
    counts = summarise(directory)
    order = ("done", "failed", "interrupted", "started", "not run")
    print("sweep: " + ", ".join(f"{counts[s]} {s}" for s in order if s in counts))
    return 0 if set(counts) <= {"done"} else 1


# Starting a job costs GNU parallel tens of milliseconds on a small machine, as
# much as a short run: a large sweep hands each job several runs, yet leaves
# every job slot at least this many jobs, so that the last jobs still balance.
JOBS_PER_SLOT = 50
MAX_RUNS_PER_JOB = 20


def runs_per_job_for(count, jobs):
    return max(1, min(MAX_RUNS_PER_JOB, count // (jobs * JOBS_PER_SLOT)))


def run_parallel(directory, build, jobs, force, runs_per_job=None):
    directory = Path(directory).resolve()
    program = program_path(directory, build)
    parallel = shutil.which("parallel")
    if parallel is None:
        raise RunError("GNU parallel is not installed (Debian package 'parallel'); or run on Slurm with --slurm")
    count, planned, _ = write_todo(directory, force, directory / "todo.txt")
    print(f"sweep: {count} of {planned} runs to do")
    if count == 0:
        return report(directory)
    jobs = jobs or os.cpu_count() or 1
    per_job = runs_per_job or runs_per_job_for(count, jobs)
    if per_job > 1:
        print(f"sweep: {per_job} runs per GNU parallel job")
    command = [parallel, "--joblog", "+" + str(directory / "parallel.joblog"),
               "--arg-file", str(directory / "todo.txt"), "-j", str(jobs), "-X", "-n", str(per_job)]
    if sys.stderr.isatty():
        command.append("--bar")
    command += [str(RUN_ONE), str(program), str(directory / "runs") + "/{}"]
    finished = subprocess.run(command, stdin=subprocess.DEVNULL)
    status = report(directory)
    if finished.returncode < 0 or finished.returncode > 100:
        print(f"sweep: GNU parallel ended with status {finished.returncode}", file=sys.stderr)
        return 1
    return status


def max_array_size():
    """MaxArraySize of the cluster (scontrol show config), or Slurm's default."""
    scontrol = shutil.which("scontrol")
    if scontrol:
        try:
            text = subprocess.run([scontrol, "show", "config"], capture_output=True, text=True, timeout=30).stdout
            match = re.search(r"^MaxArraySize\s*=\s*(\d+)", text, re.MULTILINE)
            if match:
                return int(match.group(1))
        except (OSError, subprocess.SubprocessError):
            pass
    return DEFAULT_MAX_ARRAY_SIZE


def runs_per_task_for(count, array_size):
    """The fewest runs per array task that keep the array within MaxArraySize - 1 tasks."""
    return max(1, math.ceil(count / max(1, array_size - 1)))


def sbatch_script(directory, todo, program, tasks, runs_per_task, width, options):
    slurm = directory / "slurm"
    lines = ["#!/bin/bash",
             f"#SBATCH --job-name=sweep-{directory.name}",
             f"#SBATCH --array=0-{tasks - 1}" + (f"%{options.max_parallel}" if options.max_parallel else ""),
             f"#SBATCH --output={slurm}/task-%A_%a.out",
             "#SBATCH --ntasks=1",
             "#SBATCH --cpus-per-task=1"]
    if options.partition:
        lines.append(f"#SBATCH --partition={options.partition}")
    if options.time:
        lines.append(f"#SBATCH --time={options.time}")
    lines += [
        f"# Array task i runs lines i*{runs_per_task} to i*{runs_per_task}+{runs_per_task - 1} of {todo.name},",
        "# whose lines all have the same length: the task seeks to its share.",
        f"runs={directory}/runs",
        f"first=$((SLURM_ARRAY_TASK_ID * {runs_per_task} * {width + 1} + 1))",
        f"mapfile -t ids < <(tail -c +$first {todo} | head -n {runs_per_task})",
        f'exec {RUN_ONE} {program} "${{ids[@]/#/$runs/}}"',
        ""]
    return "\n".join(lines)


def run_slurm(directory, build, force, options):
    directory = Path(directory).resolve()
    program = program_path(directory, build)
    sbatch = shutil.which("sbatch")
    if sbatch is None:
        raise RunError("sbatch is not installed: Slurm's client commands are needed for --slurm "
                       "(Debian package 'slurm-client')")
    # A list of its own for each submission: an earlier array may still be reading its list.
    slurm = directory / "slurm"
    slurm.mkdir(exist_ok=True)
    submission = 1 + sum(1 for _ in slurm.glob("todo-*.txt"))
    todo = slurm / f"todo-{submission}.txt"
    count, planned, width = write_todo(directory, force, todo)
    print(f"sweep: {count} of {planned} runs to do")
    if count == 0:
        todo.unlink()
        return report(directory)
    array_size = max_array_size()
    per_task = options.runs_per_task or runs_per_task_for(count, array_size)
    tasks = math.ceil(count / per_task)
    if tasks > array_size - 1:
        raise RunError(f"{tasks} array tasks exceed the cluster's MaxArraySize ({array_size}); "
                       f"give at least --runs-per-task {runs_per_task_for(count, array_size)}")
    script = directory / "sweep.sbatch"
    script.write_text(sbatch_script(directory, todo, program, tasks, per_task, width, options), encoding="utf-8")
    print(f"sweep: {tasks} array tasks of {per_task} run(s) each, script {script}")
    command = [sbatch, "--parsable"] + (["--wait"] if options.wait else []) + [str(script)]
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True,
                               cwd=directory)
    job = process.stdout.readline().strip().split(";")[0]
    if job:
        print(f"sweep: submitted job {job}" + (" and waiting for it" if options.wait else ""), flush=True)
    process.stdout.read()
    code = process.wait()
    if not job:
        raise RunError(f"sbatch failed (status {code})")
    if options.wait:
        return report(directory)
    return 0
