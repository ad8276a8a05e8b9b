#!/usr/bin/env python3
"""Runs every damaged module of the corpus through the real panelhost.exe.

Each module goes through five command lines, each panelhost run a process of
its own under Wine, watched from here with a time limit of its own:

  check       panelhost check MODULE
  check-json  panelhost check --json GOOD MODULE GOOD2
  render      panelhost render MODULE --click X,Y --frames 2 -o OUT.png
  trace       panelhost trace MODULE --click X,Y
  panel       panelhost panel PANEL.cfg --gauges DIR --click X,Y -o OUT.png
              (the module between a good switch and a good COM radio)

every one with --call-timeout (5 s), so a routine that never returns costs
seconds, not the default ten. What each run must show:

  - it ends, within the outer limit (--limit, 60 s): no hang;
  - its status is 0 or 1: no crash, no usage error;
  - nothing waits on a debugger ("starting debugger" in its output);
  - with status 1, the module's file name in what it printed;
  - check-json: every line of the output a whole JSON object, both good
    modules reported sound, and the damaged module reported;
  - trace: every line a whole JSON object; where the module faulted, an
    object of its own with a "fault" in it that names the module.

Prints a table, module by command, of what each run ended in:
  refused  the host refused the module before calling it (its defects)
  fault    module code faulted or overran its time and was stopped
  errors   the module ran; the host reported faults of another kind
  ok       no fault found (status 0)
  FAIL ... a requirement above not met (the reason follows the table)

usage: run_corpus.py --manifest M --wine-run W --panelhost P --work DIR
                     [--call-timeout S] [--limit S] [--jobs N] [--only TEXT]
                     [--commands a,b] [--table FILE]
"""
import argparse
import concurrent.futures
import json
import os
import re
import signal
import subprocess
import sys
import time

COMMANDS = ["check", "check-json", "render", "trace", "panel"]

REFUSED = re.compile(r"refuses the module|result: DEFECTIVE|\"sound\":\s*false")
FAULTED = re.compile(r"fault|did not return|killed its gauge process|time limit|timed out|exception 0x", re.IGNORECASE)
DEBUGGER = re.compile(r"starting debugger|wine: Unhandled", re.IGNORECASE)


class Run:
    def __init__(self, entry, command):
        self.entry = entry
        self.command = command
        self.status = None
        self.out = ""
        self.err = ""
        self.seconds = 0.0
        self.hung = False
        self.outcome = ""
        self.problems = []


def name_of(entry):
    return os.path.basename(entry["file"])


def command_line(args, manifest, entry, command, work):
    module = entry["file"]
    x, y = entry["click"]
    picture = os.path.join(work, os.path.basename(module)[:-4] + "." + command + ".png")
    timeout = ["--call-timeout", str(args.call_timeout)] if args.call_timeout else []
    if command == "check":
        return ["check", module] + timeout
    if command == "check-json":
        good, good2 = manifest["good"]
        return ["check", "--json", good, module, good2] + timeout
    if command == "render":
        return ["render", module, "--click", "%d,%d" % (x, y), "--frames", "2", "-o", picture] + timeout
    if command == "trace":
        return ["trace", module, "--click", "%d,%d" % (x, y)] + timeout
    return ["panel", entry["panel"], "--gauges", manifest["gauges"], "--click", "%d,%d" % (30 + x, y),
            "-o", picture] + timeout


def execute(args, manifest, entry, command):
    run = Run(entry, command)
    line = [args.wine_run, args.panelhost] + command_line(args, manifest, entry, command, args.work)
    stem = os.path.basename(entry["file"])[:-4]
    # Files, not pipes: a Wine server started by this run outlives it and
    # keeps what it inherited open.
    out_path = os.path.join(args.work, "%s.%s.out" % (stem, command))
    err_path = os.path.join(args.work, "%s.%s.err" % (stem, command))
    start = time.monotonic()
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        # A session of its own, so that a hang is ended with everything it
        # started (a debugger that waits).
        process = subprocess.Popen(line, stdin=subprocess.DEVNULL, stdout=out, stderr=err, start_new_session=True)
        try:
            process.wait(timeout=args.limit)
        except subprocess.TimeoutExpired:
            run.hung = True
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    run.seconds = time.monotonic() - start
    run.status = process.returncode
    with open(out_path, "rb") as out, open(err_path, "rb") as err:
        run.out = out.read().decode("utf-8", "replace")
        run.err = err.read().decode("utf-8", "replace")
    os.remove(out_path)
    os.remove(err_path)
    with open(os.path.join(args.work, "%s.%s.log" % (stem, command)), "w") as log:
        log.write("$ %s\nstatus %s after %.1f s%s\n--- out\n%s--- err\n%s" % (
            " ".join(line), run.status, run.seconds, " (HUNG: killed)" if run.hung else "", run.out, run.err))
    judge(run, manifest)
    return run


def json_lines(text):
    """The lines of `text` as JSON objects; the lines that are not."""
    objects, broken = [], []
    for line in text.splitlines():
        if not line.strip():
            continue
        try:
            value = json.loads(line)
        except ValueError:
            broken.append(line)
            continue
        (objects if isinstance(value, dict) else broken).append(value if isinstance(value, dict) else line)
    return objects, broken


def judge(run, manifest):
    name = name_of(run.entry)
    text = run.out + run.err
    if run.hung:
        run.problems.append("hung: still running after the outer limit, killed")
    elif run.status not in (0, 1):
        run.problems.append("exit status %s (0x%X)" % (run.status, run.status & 0xFFFFFFFF))
    if DEBUGGER.search(text):
        run.problems.append("a fault went to Wine's debugger: " + DEBUGGER.search(text).group(0))
    if run.status == 1 and name not in text:
        run.problems.append("status 1 without naming %s" % name)

    if run.command == "check-json":
        objects, broken = json_lines(run.out)
        if broken:
            run.problems.append("%d output lines are not whole JSON objects, first: %.80s" % (len(broken), broken[0]))
        for good in manifest["good"]:
            good_name = os.path.basename(good)
            if not any(o.get("file") == good_name and o.get("sound") is True for o in objects):
                run.problems.append("the good module %s is not reported sound" % good_name)
        if not any(name in json.dumps(o) for o in objects):
            run.problems.append("no JSON object names %s" % name)
    if run.command == "trace":
        objects, broken = json_lines(run.out)
        if broken:
            run.problems.append("%d trace lines are not whole JSON objects, first: %.80s" % (len(broken), broken[0]))

    if run.problems:
        run.outcome = "FAIL"
        return
    if run.command == "check-json":
        objects, _ = json_lines(run.out)
        mine = [json.dumps(o) for o in objects if name in json.dumps(o)]
        text = "\n".join(mine)
        faulty = any('"sound": false' in line for line in mine) or any('"fault"' in line for line in mine)
        status = 1 if faulty else 0
    else:
        status = run.status
    if status == 0:
        run.outcome = "ok"
    elif REFUSED.search(text) and not re.search(r"\"fault\"|faulted|did not return", text):
        run.outcome = "refused"
    elif FAULTED.search(text):
        run.outcome = "fault"
    else:
        run.outcome = "errors"
    if run.command == "trace" and run.outcome == "fault":
        objects, _ = json_lines(run.out)
        if not any("fault" in json.dumps(o).lower() and name in json.dumps(o) for o in objects):
            run.problems.append("the fault is not an object of its own in the trace")
            run.outcome = "FAIL"


def table(entries, runs, commands):
    rows = ["| kind | variant | source | " + " | ".join(commands) + " |",
            "|---|---|---|" + "---|" * len(commands)]
    for entry in entries:
        cells = []
        for command in commands:
            run = runs[(entry["file"], command)]
            cells.append(run.outcome)
        rows.append("| %s | %s | %s | %s |" % (entry["kind"], entry["variant"], entry["source"], " | ".join(cells)))
    return "\n".join(rows)


def kind_table(entries, runs, commands):
    """One row per kind of damage: how many of its modules ended in what."""
    kinds = list(dict.fromkeys(e["kind"] for e in entries))
    rows = ["| kind | modules | " + " | ".join(commands) + " |", "|---|---|" + "---|" * len(commands)]
    for kind in kinds:
        mine = [e for e in entries if e["kind"] == kind]
        cells = []
        for command in commands:
            counts = {}
            for entry in mine:
                outcome = runs[(entry["file"], command)].outcome
                counts[outcome] = counts.get(outcome, 0) + 1
            cells.append(", ".join("%s %d" % (o, n) for o, n in sorted(counts.items(), key=lambda item: -item[1])))
        rows.append("| %s | %d | %s |" % (kind, len(mine), " | ".join(cells)))
    return "\n".join(rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--panelhost", required=True)
    parser.add_argument("--work", required=True)
    # Where the machine is emulated (OPG_TIME_SCALE), the limits grow with it.
    scale = float(os.environ.get("OPG_TIME_SCALE", "1") or "1")
    parser.add_argument("--call-timeout", type=float, default=5 * scale,
                        help="panelhost's own limit per call; 0: not given")
    parser.add_argument("--limit", type=float, default=60 * scale, help="outer limit per run, in seconds")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--only", help="only the modules whose kind/variant contains this text")
    parser.add_argument("--commands", default=",".join(COMMANDS))
    parser.add_argument("--table", help="also write the table to this file")
    args = parser.parse_args()
    if args.call_timeout == int(args.call_timeout):
        args.call_timeout = int(args.call_timeout)
    with open(args.manifest) as file:
        manifest = json.load(file)
    os.makedirs(args.work, exist_ok=True)
    entries = [e for e in manifest["entries"] if not args.only or args.only in e["kind"] + "/" + e["variant"]]
    commands = args.commands.split(",")
    kinds = sorted({e["kind"] for e in entries})
    print("%d damaged modules, %d kinds, seed %d; commands %s; --call-timeout %s, outer limit %g s" % (
        len(entries), len(kinds), manifest["seed"], ", ".join(commands), args.call_timeout, args.limit))

    start = time.monotonic()
    runs = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(execute, args, manifest, e, c) for e in entries for c in commands]
        for future in concurrent.futures.as_completed(futures):
            run = future.result()
            runs[(run.entry["file"], run.command)] = run

    text = table(entries, runs, commands) + "\n\n" + kind_table(entries, runs, commands)
    print(text)
    failures = [r for r in runs.values() if r.problems]
    counts = {}
    for run in runs.values():
        counts[run.outcome] = counts.get(run.outcome, 0) + 1
    summary = "%d runs in %.0f s: %s" % (len(runs), time.monotonic() - start,
                                         ", ".join("%s %d" % item for item in sorted(counts.items())))
    print(summary)
    slowest = max(runs.values(), key=lambda r: r.seconds)
    print("slowest run: %s %s, %.1f s" % (name_of(slowest.entry), slowest.command, slowest.seconds))
    for run in failures:
        print("FAIL %s %s/%s (%s): %s" % (run.command, run.entry["kind"], run.entry["variant"], run.entry["damage"],
                                          "; ".join(run.problems)))
        print("     log: %s" % os.path.join(args.work, "%s.%s.log" % (name_of(run.entry)[:-4], run.command)))
    if args.table:
        with open(args.table, "w") as file:
            file.write(text + "\n\n" + summary + "\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
