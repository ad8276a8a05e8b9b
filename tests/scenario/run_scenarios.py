#!/usr/bin/env python3
"""Runs panelhost test as a user would, and checks what it says and writes.

  ours        every scenario under scenarios/ holds: status 0, the summary,
              and JUnit XML with one passing test case per scenario
  broken      the ADF scenario against a module whose units knob's right
              half steps down: status 1, the failing step named with the key
              event expected and sent, and the picture that differs written
              with its difference picture
  malformed   scenario files that cannot be used: status 2 and an error
              naming the file, the line and the field
  update      --update writes the missing pictures and names them; the next
              run holds without writing any

usage: run_scenarios.py --wine-run W --panelhost P --scenarios DIR --broken DIR
                        --switch MODULE --work DIR
"""
import argparse
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

SCALE = float(os.environ.get("OPG_TIME_SCALE", "1"))


def panelhost(args, *arguments, limit=300):
    line = [args.wine_run, args.panelhost, "test"] + list(arguments)
    print("$ " + " ".join(line))
    run = subprocess.run(line, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=limit * SCALE)
    print(run.stdout + run.stderr)
    return run


def expect(problems, condition, text):
    if not condition:
        problems.append(text)


def ours(args, work):
    problems = []
    scenarios = sorted(os.path.join(args.scenarios, name) for name in os.listdir(args.scenarios)
                       if name.endswith(".toml"))
    junit = os.path.join(work, "junit.xml")
    run = panelhost(args, *scenarios, "--junit", junit, "--out", os.path.join(work, "out"), limit=900)
    expect(problems, run.returncode == 0, "status %d, not 0" % run.returncode)
    expect(problems, "%d passed, 0 failed" % len(scenarios) in run.stdout, "no summary of %d passed" % len(scenarios))
    suite = ElementTree.parse(junit).getroot()
    cases = suite.findall(".//testcase")
    expect(problems, sorted(case.get("name") for case in cases) == sorted(os.path.basename(s) for s in scenarios),
           "the JUnit test cases are not the scenarios: %s" % [case.get("name") for case in cases])
    expect(problems, not suite.findall(".//failure") and not suite.findall(".//error"), "JUnit holds failures")
    return problems


def broken(args, work):
    problems = []
    out = os.path.join(work, "out")
    run = panelhost(args, os.path.join(args.scenarios, "adf.toml"), "--gauges", args.broken, "--out", out)
    expect(problems, run.returncode == 1, "status %d, not 1" % run.returncode)
    lines = run.stdout.splitlines()
    # Units right from 0345 must send 0346; the broken half sends 0344.
    wanted = ("adf.toml: step 3 (click gauge00 area 8, line ",
              "key event: expected 0x100B2 value 0x346 (digits 0346), got 0x100B2 value 0x344 (digits 0344)")
    expect(problems, any(line.startswith(wanted[0]) and wanted[1] in line for line in lines),
           "no line names step 3 and its key event")
    pictures = [line for line in lines if line.startswith(wanted[0]) and "picture pictures/adf_0346_2.png" in line]
    expect(problems, len(pictures) == 1, "no line names step 3's picture")
    for line in pictures:
        diff = line.split("difference ")[-1].strip()
        actual = line.split("actual ")[-1].split(",")[0].strip()
        for name in (diff, actual):
            path = name if os.path.isabs(name) else os.path.join(work, name)
            expect(problems, os.path.isfile(path) and open(path, "rb").read(8) == b"\x89PNG\r\n\x1a\n",
                   "%s is not a PNG file" % name)
    # The steps before the broken half hold.
    expect(problems, not any(line.startswith("adf.toml: step 1 ") or line.startswith("adf.toml: step 2 ")
                             for line in lines), "a step before the broken one failed")
    expect(problems, "0 passed, 1 failed" in run.stdout, "no summary of 1 failed")
    return problems


MALFORMED = [
    # (name, text, what the error must say)
    ("syntax", '[load]\nmodules = ["MODULE"]\n[[step]]\nset = \n', "syntax.toml:4:"),
    ("misspelt", '[load]\nmodules = ["MODULE"]\n\n[[step]]\nclik_area = 1\n',
     "misspelt.toml:5: step 1: clik_area: is no field of this table"),
    ("unknown_field", '[load]\nmodules = ["MODULE"]\n[[step]]\ncycles = 1\nwindw = 0\n',
     "unknown_field.toml:5: step 1: windw: is no field of this table"),
    ("two_actions", '[load]\nmodules = ["MODULE"]\n[[step]]\ncycles = 1\nset = "0x3D"\nvalue = 1\n',
     "two_actions.toml:3: step 1: a step is exactly one of"),
    ("bad_token", '[load]\nmodules = ["MODULE"]\n[[step]]\nset = "0x3G"\nvalue = 1\n',
     "bad_token.toml:4: step 1: set: "),
    ("word_as_number", '[load]\nmodules = ["MODULE"]\n[[step]]\nset = "0x10"\nvalue = 1.5\n',
     "word_as_number.toml:5: step 1: value: "),
    ("bad_expectation", '[load]\nmodules = ["MODULE"]\n[[step]]\ncycles = 1\n  [[step.expect]]\n  fault = "maybe"\n',
     "bad_expectation.toml:6: step 1: expect: fault: must be"),
    ("no_load", '[[step]]\ncycles = 1\n', "no_load.toml:1: load: is missing"),
    ("no_module", '[load]\nmodules = ["nowhere.gau"]\n', "no_module.toml:2: load: modules: "),
]


def malformed(args, work):
    problems = []
    for name, text, wanted in MALFORMED:
        path = os.path.join(work, name + ".toml")
        with open(path, "w") as file:
            file.write(text.replace("MODULE", args.switch))
        run = panelhost(args, path)
        expect(problems, run.returncode == 2, "%s: status %d, not 2" % (name, run.returncode))
        expect(problems, wanted in run.stderr, "%s: no error saying %r" % (name, wanted))
    return problems


def update(args, work):
    problems = []
    path = os.path.join(work, "switch.toml")
    with open(os.path.join(args.scenarios, "switch.toml")) as file:
        text = file.read().replace("../dist/Vantle2.gau", args.switch.replace("\\", "/"))
    with open(path, "w") as file:
        file.write(text)
    run = panelhost(args, path, "--update")
    expect(problems, run.returncode == 0, "status %d, not 0" % run.returncode)
    for picture in ("switch_down.png", "switch_up.png"):
        stored = os.path.join(work, "pictures", picture)
        expect(problems, os.path.isfile(stored), "%s was not written" % picture)
        expect(problems, "updated " in run.stdout and picture in run.stdout, "%s is not named as updated" % picture)
        if os.path.isfile(stored):
            with open(stored, "rb") as made, open(os.path.join(args.scenarios, "pictures", picture), "rb") as kept:
                expect(problems, made.read() == kept.read(), "%s differs from the one kept under scenarios/" % picture)
    again = panelhost(args, path, "--update")
    expect(problems, again.returncode == 0 and "updated" not in again.stdout, "a second --update changed pictures")
    return problems


CASES = {"ours": ours, "broken": broken, "malformed": malformed, "update": update}


def main():
    parser = argparse.ArgumentParser()
    for option in ("--wine-run", "--panelhost", "--scenarios", "--broken", "--switch", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--case", choices=sorted(CASES), action="append")
    args = parser.parse_args()
    failed = 0
    for name in args.case or sorted(CASES):
        work = os.path.join(args.work, name)
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        os.chdir(work)
        problems = CASES[name](args, work)
        for problem in problems:
            print("FAIL: %s: %s" % (name, problem))
        print("%s: %s" % (name, "FAIL" if problems else "ok"))
        failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
