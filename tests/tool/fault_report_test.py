#!/usr/bin/env python3
"""What panelhost says about a module whose code misbehaves.

Each case runs the real panelhost.exe (under Wine, through wine-run) on one
of the compiled malformed modules and checks the report word by word: the
module, what was running (routine, element or mouse area), the exception and
where it happened as module+offset, the access for an access violation, the
last calls recorded, and that the command ended with status 1 in good time.

Two nets are covered: the in-process guard, which stops one faulting call
and lets the panel go on, and the gauge process, whose death or overrun
becomes a fault object of its own.

A case that needs what the machine cannot do is skipped with the reason,
once a probe has shown it: qemu's x87 emulation, for one, never raises an
unmasked x87 exception (x87_probe.exe).

usage: fault_report_test.py --wine-run W --panelhost P --x87-probe X --modules DIR --work DIR
"""
import argparse
import json
import os
import re
import subprocess
import sys
import time

# Where the machine is emulated (OPG_TIME_SCALE), every limit grows with it.
TIME_SCALE = float(os.environ.get("OPG_TIME_SCALE", "1") or "1")
CALL_TIMEOUT = "%g" % (2 * TIME_SCALE)
OUTER_LIMIT = 90 * TIME_SCALE

# name, module, command arguments after the module, what must be seen.
#   guard:  a line of the error output (a regular expression)
#   fault:  fields of the trace's fault object; "running" and "exception"
#           are compared field by field, "summary" as a regular expression
#   no_calls: the fault comes before any call was recorded
# The module goes after the command unless the arguments place it ({module}).
CASES = [
    ("endless loop is stopped at the call limit", "malformed_loop", ["trace"], {
        "fault": {"kind": "timeout", "gauge": "malformed_gauge",
                  "running": {"routine": "gauge_update"},
                  "summary": r"^malformed_loop\.gau: gauge_update of gauge malformed_gauge did not return "
                             r"within " + re.escape(CALL_TIMEOUT) + r" s; its gauge process was stopped$"},
        "last_call": "gauge_update"}),
    ("smashed stack kills the process, and the routine is named", "malformed_stack", ["trace"], {
        "fault": {"kind": "crash", "running": {"routine": "gauge_draw"},
                  "summary": r"^malformed_stack\.gau: gauge_draw of gauge malformed_gauge killed its gauge "
                             r"process: exception 0xC[0-9A-F]{7} .* at \S+$"},
        "last_call": "gauge_draw"}),
    ("heap overwritten by a string callback", "malformed_heap", ["trace"], {
        "fault": {"running": {"routine": "string callback", "element": 2, "element_kind": "StringElement"},
                  "during": {"routine": "gauge_initialize"},
                  "summary": r"^malformed_heap\.gau: string callback of element 2 \(StringElement\) "
                             r"\(in gauge_initialize\) of gauge malformed_gauge "}}),
    # Options before the module: the report names the module all the same,
    # also where the flight record cannot (the module had not loaded).
    ("library entry that never returns, options first", "malformed_entry_loop",
     ["trace", "--set", "0x3D=1", "{module}"], {
        "fault": {"kind": "timeout", "running": {"routine": "library entry (DllMain)"},
                  "summary": r"^malformed_entry_loop\.gau: library entry \(DllMain\) did not return within " + re.escape(CALL_TIMEOUT) + r" s; "
                             r"its gauge process was stopped$"},
        "no_calls": True}),
    # On a panel the command names the panel file, not the module: the
    # module whose entry hangs is named all the same.
    ("library entry that never returns, on a panel", "malformed_entry_loop",
     ["panel", "{panel}", "--gauges", "{modules}", "-o", "{work}/entry.png"], {
        "panel": True,
        "guard": r"^malformed_entry_loop\.gau: library entry \(DllMain\) did not return within "
                 + re.escape(CALL_TIMEOUT) + r" s; its gauge process was stopped$"}),
    ("call through NULL is stopped by the guard", "malformed_null_call", ["render", "-o", "{work}/null.png"], {
        "guard": r"^host: malformed_null_call\.gau: gauge_initialize faulted \(exception 0xC0000005 "
                 r"\(access violation executing 0x0\) at 0x0\); the call was stopped$"}),
    ("wild write from a mouse handler names the area and the address",
     "malformed_click", ["render", "--click", "5,5", "-o", "{work}/click.png"], {
        "guard": r"^host: malformed_click\.gau: mouse handler of mouse area 1 faulted \(exception 0xC0000005 "
                 r"\(access violation writing 0xDEADBEE0\) at malformed_click\.gau\+0x[0-9A-F]+\); "
                 r"the call was stopped$"}),
    ("x87 division by zero with exceptions unmasked", "malformed_x87_divide",
     ["render", "-o", "{work}/divide.png"], {
        "needs": "x87 exceptions",
        "guard": r"^host: malformed_x87_divide\.gau: value callback of element 1 \(NeedleElement\) faulted "
                 r"\(exception 0xC000008E \(x87 division by zero\) at malformed_x87_divide\.gau\+0x[0-9A-F]+\); "
                 r"the call was stopped$"}),
]



def subset_mismatches(expected, seen, path="fault"):
    """The fields of `expected` that `seen` lacks or holds otherwise."""
    problems = []
    for key, want in expected.items():
        where = f"{path}.{key}"
        if key not in seen:
            problems.append(f"{where} missing")
        elif isinstance(want, dict):
            if not isinstance(seen[key], dict):
                problems.append(f"{where} is {seen[key]!r}, not an object")
            else:
                problems += subset_mismatches(want, seen[key], where)
        elif key == "summary":
            if not re.search(want, seen[key]):
                problems.append(f"{where} {seen[key]!r} does not match {want!r}")
        elif seen[key] != want:
            problems.append(f"{where} is {seen[key]!r}, expected {want!r}")
    return problems


def run_case(args, name, module, command, expect):
    path = os.path.join(args.modules, module + ".gau")
    panel = os.path.join(args.work, module + ".cfg")
    if expect.get("panel"):
        with open(panel, "w") as file:
            file.write("[Window00]\nsize_mm=100,100\ngauge00=%s, 0, 0\n" % module)
    arguments = [a.format(work=args.work, module=path, panel=panel, modules=args.modules) for a in command]
    if path not in arguments and not expect.get("panel"):
        arguments.insert(1, path)
    line = [args.wine_run, args.panelhost] + arguments + ["--call-timeout", CALL_TIMEOUT]
    started = time.monotonic()
    try:
        done = subprocess.run(line, capture_output=True, text=True, timeout=OUTER_LIMIT, cwd=args.work)
    except subprocess.TimeoutExpired:
        return [f"panelhost did not end within {OUTER_LIMIT} s"]
    seconds = time.monotonic() - started
    problems = []
    if done.returncode != 1:
        problems.append(f"exit status {done.returncode}, expected 1")
    if re.search(r"starting debugger|wine: Unhandled", done.stderr + done.stdout):
        problems.append("a debugger was started")
    if "guard" in expect:
        if not any(re.search(expect["guard"], l) for l in done.stderr.splitlines()):
            problems.append(f"no error line matches {expect['guard']!r}")
    if "fault" in expect:
        lines = done.stdout.splitlines()
        objects = []
        for text in lines:
            try:
                objects.append(json.loads(text))
            except ValueError:
                problems.append(f"a trace line that is not whole JSON: {text[:120]!r}")
        faults = [o["fault"] for o in objects if "fault" in o]
        if len(faults) != 1 or "fault" not in objects[-1]:
            problems.append(f"expected one fault object, last in the trace; found {len(faults)}")
        else:
            fault = faults[0]
            problems += subset_mismatches({"module": module + ".gau", **expect["fault"]}, fault)
            if "exception" in fault and fault.get("kind") == "crash":
                if not re.match(r"^0x[0-9A-F]+$", fault["exception"].get("code", "")):
                    problems.append(f"exception code {fault['exception']!r}")
            calls = fault.get("last_calls", [])
            if not calls and not expect.get("no_calls"):
                problems.append("no last calls in the fault")
            if "last_call" in expect:
                routines = [c["call"] for c in calls if c.get("kind") == "routine"]
                if not routines or routines[-1] != expect["last_call"]:
                    problems.append(f"the last routine in last_calls is {routines[-1:]}, not {expect['last_call']}")
                traced = [o for o in objects[:-1] if o.get("kind") == "routine"]
                if not traced or traced[-1]["call"] != expect["last_call"]:
                    problems.append("the trace before the fault does not end with the routine that was running")
            if fault.get("summary", "") not in done.stderr:
                problems.append("the error output does not give the fault's summary")
    print(f"  {seconds:5.1f} s  {name}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--panelhost", required=True)
    parser.add_argument("--modules", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--x87-probe", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    missing = {}
    probe = subprocess.run([args.wine_run, args.x87_probe], capture_output=True, text=True,
                           timeout=OUTER_LIMIT, cwd=args.work)
    if probe.returncode != 0 or not probe.stdout.startswith("raised 0xC000008E"):
        missing["x87 exceptions"] = ("this machine does not raise unmasked x87 exceptions (x87_probe: %s)"
                                     % (probe.stdout.strip() or "status %d" % probe.returncode))
    failed = skipped = 0
    for name, module, command, expect in CASES:
        if expect.get("needs") in missing:
            print(f"SKIP {name}: {missing[expect['needs']]}")
            skipped += 1
            continue
        problems = run_case(args, name, module, command, expect)
        for problem in problems:
            print(f"FAIL {name}: {problem}")
        failed += bool(problems)
    print(f"{len(CASES) - failed - skipped} of {len(CASES)} cases as expected, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
