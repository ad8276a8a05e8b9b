#!/usr/bin/env python3
"""tools/new-gauge writes gauges that build and run.

Into a temporary copy of the project's gauge sources, one gauge of each
kind is generated and built (the frame and those three modules alone).
Each one passes `panelhost check` with no defect, renders at its size, and
does what its kind promises: the dial's needle follows its variable, and a
click on the switch or on a knob half sends its key event with the value
the gauge computed.

panelhost runs through the build's wine-run, here or in the test machine;
the temporary tree lies inside the build folder, which the machine sees.
Time limits are OPG_TIME_SCALE times longer there.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import unittest

import kit_support

ARGS = None
SCALE = float(os.environ.get("OPG_TIME_SCALE", "1") or 1)

# kind, gauge name, picture size
GAUGES = [
    ("dial", "Kit.Check.dial", (303, 306)),
    ("switch", "Kit.Check.switch", (20, 26)),
    ("radio", "Kit.Check.radio", (60, 70)),
]

# kind, what is done, --set and --click arguments, the key event and value
# the gauge sends
CLICKS = [
    ("switch", "a click flips the lever", ["--click", "5,5"], 0x10173, 0),
    ("radio", "the knob's right half steps the units up", ["--set", "0x17=0x2278", "--click", "40,40"],
     0x100AB, 0x2279),
    ("radio", "the right half turns 9 to 0", ["--set", "0x17=0x2279", "--click", "40,40"], 0x100AB, 0x2270),
    ("radio", "the knob's left half steps the units down", ["--set", "0x17=0x2270", "--click", "12,40"],
     0x100AB, 0x2279),
]


# name, kind, what new-gauge says: nothing is written for any of them
REFUSED = [
    ("9lives", "dial", "is no gauge name"),
    ("Acme.dial.gau", "dial", "is no gauge name"),
    ("Acme/dial", "dial", "is no gauge name"),
    ("Kit.Check.dial", "switch", "is there already"),
    ("kit.check.DIAL", "switch", "names differ only in case"),
    ("airspeed", "dial", "has a target airspeed_gauge already"),
    ("Acme.ok", "knob", "invalid choice"),
]


def stem_of(name):
    return name.lower().replace(".", "_")


def number(value):
    return int(value, 0) if isinstance(value, str) else int(value)


class NewGauge(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(ARGS.work, ignore_errors=True)
        cls.tree = os.path.join(ARGS.work, "project")
        kit_support.copy_gauge_sources(ARGS.source, cls.tree)
        for kind, name, _ in GAUGES:
            subprocess.run([os.path.join(ARGS.source, "tools", "new-gauge"), name, "--kind", kind,
                            "--root", cls.tree], check=True, stdout=subprocess.PIPE, timeout=300)
        build = os.path.join(ARGS.work, "build")
        cls.run_build(kit_support.configure_command(cls.tree, build, ARGS.generator))
        cls.run_build(["cmake", "--build", build, "-j2", "--target"] +
                      ["%s_gauge" % stem_of(name) for _, name, _ in GAUGES])
        cls.modules = {kind: os.path.join(build, "gauges", name, name + ".gau") for kind, name, _ in GAUGES}

    @staticmethod
    def run_build(command):
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=900)
        if result.returncode != 0:
            raise AssertionError("%s failed:\n%s" % (" ".join(command), result.stdout))

    def panelhost(self, *arguments):
        return subprocess.run([ARGS.wine_run, ARGS.panelhost] + list(arguments), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, cwd=ARGS.work, timeout=120 * SCALE)

    def test_refused(self):
        for name, kind, message in REFUSED:
            with self.subTest(name=name, kind=kind):
                before = sorted(os.listdir(os.path.join(self.tree, "gauges")))
                result = subprocess.run([os.path.join(ARGS.source, "tools", "new-gauge"), name, "--kind", kind,
                                         "--root", self.tree], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, timeout=300)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(sorted(os.listdir(os.path.join(self.tree, "gauges"))), before)

    def test_check_finds_no_defect(self):
        for kind, name, size in GAUGES:
            with self.subTest(kind=kind):
                result = self.panelhost("check", "--json", self.modules[kind])
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                reports = [json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")]
                self.assertEqual(len(reports), 1, result.stdout)
                self.assertEqual(reports[0]["defects"], [])
                self.assertEqual(reports[0]["gauge"], name)

    def test_render_at_size(self):
        for kind, name, size in GAUGES:
            with self.subTest(kind=kind):
                picture = os.path.join(ARGS.work, kind + ".png")
                result = self.panelhost("render", self.modules[kind], "-o", picture)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(kit_support.png_file_size(picture), size)

    def test_needle_follows_its_variable(self):
        pictures = []
        for value in ("10", "90"):
            picture = os.path.join(ARGS.work, "dial_%s.png" % value)
            result = self.panelhost("render", self.modules["dial"], "--set", "0x3D=" + value, "-o", picture)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            with open(picture, "rb") as f:
                pictures.append(f.read())
        self.assertNotEqual(pictures[0], pictures[1], "the needle stood still from 10 to 90")

    def test_click_sends_key_event(self):
        for kind, what, arguments, event, value in CLICKS:
            with self.subTest(kind=kind, what=what):
                result = self.panelhost("trace", self.modules[kind], *arguments)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                sent = [[number(a) for a in entry["args"]] for entry in map(json.loads, result.stdout.splitlines())
                        if entry.get("call") == "send_key_event"]
                self.assertEqual(sent, [[event, value]], result.stdout)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--panelhost", required=True)
    parser.add_argument("--generator")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
