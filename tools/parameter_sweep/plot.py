"""Figures of a collected sweep with gnuplot, in DIR/plots/.

- vs_PARAMETER.png for each swept parameter: every outcome column that varies
  between the finished runs against that parameter, one curve per value of the
  other swept parameters (when there are at most ten such curves).
- kissinger.png and kissinger.txt when the heating rate is swept: ln(beta/Tp^2)
  against 1/Tp, with Tp the furnace temperature at the largest conversion rate,
  fitted by a line per curve: slope -E/R and intercept ln(A R/E) give the
  apparent activation energy and pre-exponential factor, printed beside the
  values of the parameter files.
"""

import csv
import json
import math
import shutil
import subprocess
from pathlib import Path

from . import collect, sweep_file
from .plan import PARAMETER_FILE
from .run import RunError

MAX_CURVES = 10
PEAK_COLUMN = "furnace_T_at_peak_rate[K]"
SURFACE_PEAK_COLUMN = "surface_T_at_peak_rate[K]"


def as_number(text):
    try:
        return float(text)
    except ValueError:
        return None


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def wide_range(values, ratio):
    return all(v > 0 for v in values) and max(values) / min(values) >= ratio


def file_name(column):
    return "".join(c if c.isalnum() or c == "_" else "_" for c in column.split("[")[0])


def linear_fit(xs, ys):
    n = len(xs)
    mx, my = sum(xs) / n, sum(ys) / n
    sxx = sum((x - mx) ** 2 for x in xs)
    slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx
    return slope, my - slope * mx


def varying(rows, columns):
    """The columns that take more than one value among the rows."""
    return [c for c in columns if len({row[c] for row in rows}) > 1]


def groups_of(rows, others):
    """Rows grouped by the values of the other swept columns, in first-seen order."""
    groups = {}
    for row in rows:
        groups.setdefault(tuple(row[c] for c in others), []).append(row)
    return groups


def group_title(others, key):
    return ", ".join(f"{c.split('[')[0]} {v} {c.split('[')[1][:-1] if '[' in c else ''}".strip()
                     for c, v in zip(others, key)) or "all runs"


def plot(directory):
    directory = Path(directory)
    if shutil.which("gnuplot") is None:
        raise RunError("gnuplot is not installed (Debian package gnuplot-nox)")
    try:
        identity = json.loads((directory / "plan.json").read_text(encoding="utf-8"))
        handle = open(directory / "results.csv", encoding="utf-8", newline="")
    except (OSError, ValueError):
        raise RunError(f"{directory} holds no collected sweep: run 'tools/sweep collect {directory}' first")
    program = identity["program"]
    swept = [collect.column_name(name) for name, _ in identity["parameters"]]
    with handle:
        rows = [row for row in csv.DictReader(handle) if row["state"] == "done"]
    if not rows:
        raise RunError(f"no finished run in {directory}/results.csv")
    outcomes = []
    for column in collect.outcome_columns(program):
        if column.startswith("summary_"):
            continue  # the summary's copy of a swept value
        values = {row[column] for row in rows if row[column] != ""}
        if len(values) > 1 and all(as_number(v) is not None for v in values):
            outcomes.append(column)
    out = directory / "plots"
    out.mkdir(exist_ok=True)
    script = ["set terminal pngcairo noenhanced size {w},{h} font ',9'", "set datafile missing '?'", "set grid"]
    figures = []
    swept = varying(rows, swept) or swept
    for parameter in swept:
        others = [c for c in swept if c != parameter]
        groups = groups_of(rows, others)
        if identity["combine"] == "zip" or len(groups) > MAX_CURVES:
            groups = {(): rows}
            others = []
        data = out / f"{file_name(parameter)}.dat"
        with open(data, "w", encoding="utf-8") as handle:
            for key, members in groups.items():
                handle.write(f"# {group_title(others, key)}\n")
                for row in sorted(members, key=lambda r: float(r[parameter])):
                    handle.write(" ".join([row[parameter]] + [row[c] or "?" for c in outcomes]) + "\n")
                handle.write("\n\n")
        xs = [float(r[parameter]) for r in rows]
        columns = min(3, len(outcomes)) or 1
        lines = max(1, math.ceil(len(outcomes) / columns))
        figure = out / f"vs_{file_name(parameter)}.png"
        figures.append(figure)
        part = [script[0].format(w=460 * columns, h=330 * lines + 30), *script[1:],
                f"set output {quote(str(figure))}",
                f"set multiplot layout {lines},{columns} title {quote(f'{program} sweep: outcomes against {parameter}')}",
                "set logscale x" if wide_range(xs, 20) else "unset logscale x",
                f"set xlabel {quote(parameter)}", "set key top left font ',8'" if len(groups) > 1 else "unset key"]
        for i, column in enumerate(outcomes):
            ys = [as_number(r[column]) for r in rows if as_number(r[column]) is not None]
            finite = [y for y in ys if math.isfinite(y)]
            part.append("set logscale y" if finite and wide_range(finite, 100) else "unset logscale y")
            part.append(f"set ylabel {quote(column)}")
            curves = [f"{quote(str(data))} index {g} using 1:{i + 2} with linespoints pt 7 ps 0.6 "
                      f"title {quote(group_title(others, key))}" for g, key in enumerate(groups)]
            part.append("plot " + ", ".join(curves))
        part += ["unset multiplot", "unset output"]
        run_gnuplot(out / f"vs_{file_name(parameter)}.gp", part)
    if program == "roundfront" and len({r["zeldovich_number"] for r in rows}) > 1:
        figures.append(velocity_against_zeldovich(out, rows))
    if "heating_rate[K/min]" in swept and len({r["heating_rate[K/min]"] for r in rows}) > 1:
        figures += kissinger(directory, out, rows, swept, program)
    for figure in figures:
        print(f"sweep: {figure}")
    return 0


def run_gnuplot(path, lines):
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")
    result = subprocess.run(["gnuplot", str(path)], capture_output=True, text=True)
    if result.returncode != 0:
        raise RunError(f"gnuplot failed on {path}: {result.stderr.strip()}")


def velocity_against_zeldovich(out, rows):
    """Measured front velocity and the travelling-wave value against the Zeldovich number."""
    data = out / "front_velocity.dat"
    with open(data, "w", encoding="utf-8") as handle:
        handle.write("# zeldovich_number front_velocity[m/s] travelling_wave_velocity[m/s] velocity_ratio\n")
        for row in sorted(rows, key=lambda r: float(r["zeldovich_number"])):
            handle.write(" ".join(row[c] or "?" for c in ("zeldovich_number", "front_velocity[m/s]",
                                                          "travelling_wave_velocity[m/s]", "velocity_ratio")) + "\n")
    figure = out / "front_velocity.png"
    d = quote(str(data))
    run_gnuplot(out / "front_velocity.gp", [
        "set terminal pngcairo noenhanced size 900,420 font ',10'", "set grid", "set datafile missing '?'",
        f"set output {quote(str(figure))}", "set multiplot layout 1,2 title 'Front velocity against the Zeldovich number'",
        "set xlabel 'Ze = 1/(Cd thb^2)'", "set ylabel 'velocity [m/s]'", "set logscale y", "set key top right",
        f"plot {d} using 1:2 with linespoints pt 7 title 'measured (fit over the window)', "
        f"{d} using 1:3 with linespoints pt 6 dt 2 title 'Cd thb exp(-1/(2 thb))'",
        "unset logscale y", "set ylabel 'measured / travelling wave'", "unset key",
        f"plot {d} using 1:4 with linespoints pt 7, 1 with lines dt 3 lc 'black'",
        "unset multiplot", "unset output"])
    return figure


def kissinger(directory, out, rows, swept, program):
    """The Kissinger plot and fit per curve; returns the figure written."""
    rate = "heating_rate[K/min]"
    others = [c for c in swept if c != rate]
    groups = groups_of(rows, others)
    temperature_columns = [PEAK_COLUMN] + ([SURFACE_PEAK_COLUMN] if program == "flatfront" else [])
    report = ["# Kissinger fit: ln(beta/Tp^2) = ln(A R/E) - E/(R Tp), beta in K/s, over the finished runs",
              "curve,Tp,runs,E_fitted[J/mol],E_file[J/mol],E_error[%],A_fitted[1/s],A_file[1/s],A_ratio"]
    data = out / "kissinger.dat"
    curves, labels = [], []
    with open(data, "w", encoding="utf-8") as handle:
        block = 0
        for key, members in groups.items():
            points = [(float(r[rate]) / 60, as_number(r[PEAK_COLUMN]), r) for r in members]
            points = [(b, t, r) for b, t, r in points if b > 0 and t and t > 0]
            if len(points) < 2:
                continue
            values = sweep_file.read_values(
                (directory / points[0][2]["folder"] / PARAMETER_FILE).read_bytes().decode("latin-1"), program)
            E_file, A_file = values[10], values[9]
            title = group_title(others, key)
            for column in temperature_columns:
                pts = [(b, as_number(r[column])) for b, _, r in points if as_number(r[column])]
                if len(pts) < 2:
                    continue
                slope, intercept = linear_fit([1 / t for _, t in pts], [math.log(b / t**2) for b, t in pts])
                E = -slope * collect.GAS_CONSTANT
                A = math.exp(intercept) * E / collect.GAS_CONSTANT
                report.append(f"{title},{column.split('[')[0]},{len(pts)},{E:.6g},{E_file:.6g},"
                              f"{100 * (E - E_file) / E_file:.3g},{A:.4g},{A_file:.4g},{A / A_file:.4g}")
                if column != PEAK_COLUMN:
                    continue
                handle.write(f"# {title}\n")
                for b, t in sorted(pts):
                    handle.write(f"{1000 / t:.10g} {math.log(b / t**2):.10g}\n")
                handle.write("\n\n")
                curves.append(f"{quote(str(data))} index {block} using 1:2 with points pt 7 ps 1 lc {block + 1} "
                              f"title {quote(title)}, {slope / 1000!r}*x + {intercept!r} with lines lc {block + 1} notitle")
                labels.append(f"{title}: E = {E / 1000:.2f} kJ/mol (file {E_file / 1000:g}, "
                              f"{100 * (E - E_file) / E_file:+.2f} %), A = {A:.3g} 1/s (file {A_file:.3g})")
                block += 1
    (out / "kissinger.txt").write_text("\n".join(report) + "\n", encoding="utf-8")
    for line in report[2:]:
        print("sweep: kissinger " + line)
    if not curves:
        return []
    figure = out / "kissinger.png"
    lines = ["set terminal pngcairo noenhanced size 900,640 font ',10'", "set grid", f"set output {quote(str(figure))}",
             "set title 'Kissinger plot: Tp = furnace temperature at the largest conversion rate'",
             "set xlabel '1000/Tp [1/K]'", "set ylabel 'ln(beta/Tp^2) [ln(K^-1 s^-1)]'", "set key top right",
             f"set bmargin {4 + 2 * len(labels)}"]
    for i, label in enumerate(labels):
        lines.append(f"set label {i + 1} {quote(label)} at screen 0.02, screen {0.02 + 0.035 * (len(labels) - 1 - i)}"
                     " font ',9'")
    lines += ["plot " + ", ".join(curves), "unset output"]
    run_gnuplot(out / "kissinger.gp", lines)
    return [figure]
