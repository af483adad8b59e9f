#!/usr/bin/env python3
"""Side-by-side benchmark of two revisions of this repository.

    bench/compare_commits.py [BASE [NEW]] [--records N] [--repeats R] [--rounds K]
                             [--filter TEXT]... [--only save|load] [--callgrind] [--work DIR]
                             [--jobs J]

BASE defaults to e97c391, NEW to HEAD; `worktree` names the working tree as it stands,
uncommitted changes included. Each revision is exported (git archive) into a scratch directory
(default $TMPDIR/kelvo-compare, outside the source tree) and built there with the `bench`
preset. Then both programs run in one session, row by row: for each of our archive rows, the
two builds run `kelvo_bench --records N --repeats R --filter ROW` one right after the other
(which one goes first alternates), K rounds in all, so that both medians of a row are taken
under the same machine load. For each round the program reports its fastest run and its
median run. The table shows each build's time (the median, over its rounds, of the fastest
runs), NEW's time over BASE's by that figure (best) and by the median runs (median), and how
far one build's round medians differed. Other work on the machine only ever adds time, so the
fastest runs are the figure it disturbs least; a row whose best ratio is above 1.05 is flagged.

With --callgrind, each archive's save and load of 10 000 records (the file rows) also runs
under `valgrind --tool=callgrind`, collecting only inside the timed save or load
(`save_records` / `load_records`), and the instructions per record of both builds are shown
with their ratio: the repeatable measure on a noisy machine.

Exits 1 if a build fails, or a run fails or its load does not check.
"""

import argparse
import os
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile

SLOWER_THAN = 1.05
CALLGRIND_RECORDS = 10000
CALLGRIND_ROWS = ("kelvo binary, file", "kelvo text, file", "kelvo XML, file")


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


class Build:
    """One revision, exported and built with the bench preset."""

    def __init__(self, source_root, work, revision, jobs):
        self.revision = revision
        if revision == "worktree":
            self.label = "worktree"
            self.source = source_root
        else:
            sha = subprocess.run(["git", "-C", str(source_root), "rev-parse", "--short",
                                  revision + "^{commit}"], check=True, capture_output=True,
                                 text=True).stdout.strip()
            self.label = sha
            self.source = work / f"src-{sha}"
            if not (self.source / "CMakeLists.txt").exists():
                self.source.mkdir(parents=True, exist_ok=True)
                archive = subprocess.Popen(["git", "-C", str(source_root), "archive", sha],
                                           stdout=subprocess.PIPE)
                run(["tar", "-x", "-C", str(self.source)], stdin=archive.stdout)
                if archive.wait() != 0:
                    raise RuntimeError(f"git archive {sha} failed")
        self.build_dir = work / f"build-{self.label}"
        self.data_dir = work / f"data-{self.label}"
        self.data_dir.mkdir(parents=True, exist_ok=True)
        self.jobs = jobs

    def build(self):
        print(f"== building {self.revision} ({self.label}) in {self.build_dir}", flush=True)
        run(["cmake", "--preset", "bench", "-B", str(self.build_dir)], cwd=self.source,
            stdout=subprocess.DEVNULL)
        run(["cmake", "--build", str(self.build_dir), "-j", str(self.jobs), "--target",
             "kelvo_bench"], stdout=subprocess.DEVNULL)
        self.program = self.build_dir / "bench" / "kelvo_bench"

    def bench(self, *arguments):
        command = [str(self.program), "--dir", str(self.data_dir), *arguments]
        return subprocess.run(command, check=False, capture_output=True, text=True)


# A row of kelvo_bench's table: the system in 42 columns, the direction, then the figures.
ROW = re.compile(r"^(?P<system>.{42}) (?P<dir>save|load)\s+(?P<bytes>\d+)\s+(?P<best>[\d.]+)"
                 r"\s+(?P<median>[\d.]+)(?P<rest>.*)$")


def parse_rows(output):
    rows = {}
    for line in output.splitlines():
        match = ROW.match(line)
        if match:
            key = (match["system"].rstrip(), match["dir"])
            rows[key] = ((float(match["best"]), float(match["median"])),
                         "MISMATCH" not in match["rest"])
        elif "FAILED:" in line:
            system, _, rest = line.partition("FAILED:")
            parts = system.split()
            rows[(" ".join(parts[:-1]), parts[-1])] = (None, False)
    return rows


def our_systems(build, filters):
    result = build.bench("--records", "100", "--repeats", "1", "--filter", "kelvo")
    systems = []
    for system, _ in parse_rows(result.stdout):
        if system.startswith("kelvo") and system not in systems:
            if not filters or any(f in system for f in filters):
                systems.append(system)
    return systems


def timed_comparison(base, new, systems, args):
    times = {}  # (system, dir) -> {label: [(best, median) per round]}
    faults = []
    for row_index, system in enumerate(systems):
        for round_index in range(args.rounds):
            order = (base, new) if (row_index + round_index) % 2 == 0 else (new, base)
            for build in order:
                only = ("--only", args.only) if args.only else ()
                result = build.bench("--records", str(args.records), "--repeats",
                                     str(args.repeats), "--filter", system, *only)
                rows = {k: v for k, v in parse_rows(result.stdout).items() if k[0] == system}
                if result.returncode != 0 or not rows:
                    faults.append(f"{build.label}: {system}: exit {result.returncode}")
                for key, (figures, checked) in rows.items():
                    if figures is None or not checked:
                        faults.append(f"{build.label}: {system} {key[1]}: failed or mismatched")
                        continue
                    times.setdefault(key, {}).setdefault(build.label, []).append(figures)
        print(f"   {system}: done", flush=True)
    return times, faults


def print_timed_table(base, new, times, args):
    print(f"\nN = {args.records} records, {args.repeats} repeats, {args.rounds} round(s) each, "
          f"rows interleaved; ratio = {new.label} time / {base.label} time, of the medians of "
          f"the rounds' fastest runs (best) and of their medians (median)")
    header = (f"{'system':42} {'dir':4} {base.label:>12} {new.label:>12} {'best':>7} "
              f"{'median':>7} {'spread':>7}")
    print(header)
    print("-" * len(header))
    slower = 0
    for (system, direction), by_build in times.items():
        if base.label not in by_build or new.label not in by_build:
            print(f"{system:42} {direction:4} {'(missing in one build)':>33}")
            continue

        def middle(label, which):
            return statistics.median(figures[which] for figures in by_build[label])

        best_ratio = middle(new.label, 0) / middle(base.label, 0)
        median_ratio = middle(new.label, 1) / middle(base.label, 1)
        spread = max(max(f[1] for f in rounds) / min(f[1] for f in rounds) - 1
                     for rounds in by_build.values())
        flag = "  SLOWER" if best_ratio > SLOWER_THAN else ""
        slower += bool(flag)
        print(f"{system:42} {direction:4} {middle(base.label, 0):12.5f} "
              f"{middle(new.label, 0):12.5f} {best_ratio:7.3f} {median_ratio:7.3f} "
              f"{spread * 100:6.1f}%{flag}")
    print(f"{slower} row(s) more than {round((SLOWER_THAN - 1) * 100)} % slower by the best "
          f"runs (the times shown); spread: the widest range of one build's round medians, "
          f"over their lowest")


def callgrind_instructions(build, system, direction, out_dir):
    out = out_dir / f"callgrind.{build.label}.{system.split()[1]}.{direction}"
    command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
               f"--toggle-collect=*{direction}_records*", str(build.program), "--dir",
               str(build.data_dir), "--records", str(CALLGRIND_RECORDS), "--repeats", "1",
               "--filter", system, "--only", direction]
    subprocess.run(command, check=True, capture_output=True)
    for line in out.read_text().splitlines():
        if line.startswith("totals:") or line.startswith("summary:"):
            return int(line.split()[1])
    raise RuntimeError(f"no totals in {out}")


def print_callgrind_table(base, new, work):
    out_dir = work / "callgrind"
    out_dir.mkdir(exist_ok=True)
    print(f"\nInstructions per record (callgrind, {CALLGRIND_RECORDS} records, inside the "
          f"timed save or load); ratio = {new.label} / {base.label}")
    header = f"{'system':42} {'dir':4} {base.label:>12} {new.label:>12} {'ratio':>7}"
    print(header)
    print("-" * len(header))
    for system in CALLGRIND_ROWS:
        for direction in ("save", "load"):
            a, b = (callgrind_instructions(build, system, direction, out_dir) / CALLGRIND_RECORDS
                    for build in (base, new))
            flag = "  MORE" if b / a > SLOWER_THAN else ""
            print(f"{system:42} {direction:4} {a:12.1f} {b:12.1f} {b / a:7.3f}{flag}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("base", nargs="?", default="e97c391")
    parser.add_argument("new", nargs="?", default="HEAD")
    parser.add_argument("--records", type=int, default=100000)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--filter", action="append", default=[],
                        help="only our rows whose system contains TEXT (repeatable)")
    parser.add_argument("--only", choices=("save", "load"),
                        help="time only this direction")
    parser.add_argument("--callgrind", action="store_true")
    parser.add_argument("--work", type=pathlib.Path,
                        default=pathlib.Path(tempfile.gettempdir()) / "kelvo-compare")
    parser.add_argument("--jobs", type=int, default=min(5, os.cpu_count() or 1))
    args = parser.parse_args()

    source_root = pathlib.Path(subprocess.run(
        ["git", "rev-parse", "--show-toplevel"], check=True, capture_output=True, text=True,
        cwd=pathlib.Path(__file__).resolve().parent).stdout.strip())
    work = args.work.resolve()
    inside_source = work == source_root or source_root in work.parents
    under_build = (source_root / "build") in (work, *work.parents)
    if inside_source and not under_build:
        parser.error("--work must be outside the source tree or under its build/")
    work.mkdir(parents=True, exist_ok=True)

    base = Build(source_root, work, args.base, args.jobs)
    new = Build(source_root, work, args.new, args.jobs)
    if base.label == new.label:
        parser.error(f"both revisions are {base.label}")
    try:
        base.build()
        new.build()
    except subprocess.CalledProcessError as error:
        print(f"build failed: {error}")
        return 1

    systems = [s for s in our_systems(base, args.filter) if s in our_systems(new, args.filter)]
    if not systems:
        print("no rows of ours in both builds")
        return 1
    print(f"== {len(systems)} systems, load average {os.getloadavg()[0]:.1f}", flush=True)
    times, faults = timed_comparison(base, new, systems, args)
    print_timed_table(base, new, times, args)
    print(f"load average at the end {os.getloadavg()[0]:.1f}")
    if args.callgrind:
        print_callgrind_table(base, new, work)
    for fault in faults:
        print(f"FAULT {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
