#!/usr/bin/env python3
"""Runs panelhost soak and checks what it reports.

  --expect flat   status 0, "result: flat", and every figure measured (a
                  figure the process cannot count shows "-": that is a
                  failure here, not a pass)
  --expect leak   status 1, and the GDI objects and handles rows marked GREW
                  (the leaking test module makes one of each per draw)

usage: run_soak.py --wine-run W --panelhost P --expect flat|leak [--limit S] -- SOAK ARGUMENTS...
"""
import argparse
import subprocess
import sys

ROWS = ["GDI objects", "handles", "private bytes", "committed private bytes"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--panelhost", required=True)
    parser.add_argument("--expect", choices=["flat", "leak"], required=True)
    parser.add_argument("--limit", type=float, default=600)
    parser.add_argument("arguments", nargs="+")
    args = parser.parse_args()
    line = [args.wine_run, args.panelhost, "soak"] + args.arguments
    print("$ " + " ".join(line))
    run = subprocess.run(line, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=args.limit)
    print(run.stdout + run.stderr)
    problems = []
    rows = {}
    for text in run.stdout.splitlines():
        for name in ROWS:
            if text.startswith(name + " "):
                rows[name] = text.split()
    for name in ROWS:
        if name not in rows:
            problems.append("no %s row" % name)
        elif "-" in rows[name][len(name.split()):len(name.split()) + 3]:
            problems.append("%s: not measured" % name)
    if args.expect == "flat":
        if run.returncode != 0:
            problems.append("status %d, not 0" % run.returncode)
        if "result: flat\n" not in run.stdout:
            problems.append("no \"result: flat\"")
    else:
        if run.returncode != 1:
            problems.append("status %d, not 1" % run.returncode)
        for name in ["GDI objects", "handles"]:
            if name in rows and rows[name][-1] != "GREW":
                problems.append("%s: the leak is not flagged" % name)
    for problem in problems:
        print("FAIL: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
