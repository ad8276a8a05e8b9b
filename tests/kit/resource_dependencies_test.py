#!/usr/bin/env python3
"""Every file that goes into a module is a dependency of it.

On a copy of the project's gauges (the repository is left untouched), built
with each CMake generator given: changing a file that a module's .rc names
or includes rebuilds that module, and no other, and the module then holds
the new bytes. A BITMAP line added to an .rc is seen at the next build, and
one that names a missing file stops the build with the .rc's file and line.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time
import unittest

import kit_support

ARGS = None

# The modules built in the copy, and where each lands.
MODULES = {
    "radtemp_gauge": "gauges/dials/Tovik_Barrik.radtemp.1.gau",
    "switch_gauge": "gauges/switch/Vantle2.gau",
}


def bitmap_change(data):
    """The bitmap with its last pixel's palette index changed; what the
    module holds of it: the DIB without its 14-byte file header."""
    changed = bytearray(data)
    changed[-1] ^= 0x01
    return bytes(changed), bytes(changed[14:])


def wav_change(data):
    """The WAV with its last sample changed; the module holds it whole."""
    changed = bytearray(data)
    changed[-1] ^= 0x01
    return bytes(changed), bytes(changed)


def text_change(old, new):
    def change(data):
        assert old.encode() in data, old
        changed = data.replace(old.encode(), new.encode())
        # The version block's strings are UTF-16 in the module, without
        # the quotes.
        return changed, new.strip('"').encode("utf-16-le")
    return change


# file changed, the module it goes into, how it changes, what the module
# then holds.
CASES = [
    ("a bitmap an .rc names", "gauges/dials/radtemp_face.bmp", "radtemp_gauge", bitmap_change),
    ("the WAV an .rc names", "gauges/switch/klick.wav", "switch_gauge", wav_change),
    ("a header an included .rc includes", "frame/project_strings.h", "radtemp_gauge",
     text_change('"Open Panel Gauges"', '"Open Panel Gauges, changed"')),
]


class Project:
    """A copy of the gauges' part of the project, configured with one
    generator."""

    def __init__(self, generator):
        self.generator = generator
        self.root = os.path.join(ARGS.work, generator.replace(" ", "_"))
        shutil.rmtree(self.root, ignore_errors=True)
        self.source = os.path.join(self.root, "source")
        kit_support.copy_gauge_sources(ARGS.source, self.source)
        self.build_dir = os.path.join(self.root, "build")
        self.run(kit_support.configure_command(self.source, self.build_dir, generator))

    def run(self, command, expect_success=True):
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
        if expect_success and result.returncode != 0:
            raise AssertionError("%s failed (%d):\n%s" % (" ".join(command), result.returncode, result.stdout))
        return result

    def build(self, expect_success=True):
        return self.run(["cmake", "--build", self.build_dir, "-j2", "--target"] + sorted(MODULES),
                        expect_success)

    def module(self, target):
        return os.path.join(self.build_dir, MODULES[target])

    def stamps(self):
        return {target: os.stat(self.module(target)).st_mtime_ns for target in MODULES}

    def path(self, relative):
        return os.path.join(self.source, relative)


def write_later(path, data, after_ns):
    """Writes the file once the clock has passed `after_ns` by more than a
    second, so that its time is later than the build's outputs whatever the
    file system's or the build tool's time resolution (a time set ahead of
    the clock would make every later build see it as new)."""
    while time.time_ns() <= after_ns + 1_100_000_000:
        time.sleep(0.1)
    with open(path, "wb") as f:
        f.write(data)


class ResourceDependencies(unittest.TestCase):
    def check_generator(self, generator):
        project = Project(generator)
        project.build()
        for description, relative, target, change in CASES:
            with self.subTest(generator=generator, change=description):
                before = project.stamps()
                path = project.path(relative)
                with open(path, "rb") as f:
                    changed, held = change(f.read())
                write_later(path, changed, max(before.values()))
                project.build()
                after = project.stamps()
                self.assertGreater(after[target], before[target],
                                   "%s: changing %s did not rebuild %s" % (generator, relative, target))
                for other in MODULES:
                    if other != target:
                        self.assertEqual(after[other], before[other],
                                         "%s: changing %s rebuilt %s too" % (generator, relative, other))
                with open(project.module(target), "rb") as f:
                    self.assertTrue(held in f.read(), "%s: %s does not hold the new %s" % (generator, target, relative))

        with self.subTest(generator=generator, change="a BITMAP line added to an .rc"):
            script = project.path("gauges/dials/radtemp.rc")
            extra = project.path("gauges/dials/extra.bmp")
            shutil.copy(project.path("gauges/dials/radtemp_needle.bmp"), extra)
            with open(script, "a") as f:
                f.write('0x4000 BITMAP "extra.bmp"\n')
            project.build()
            before = project.stamps()
            with open(extra, "rb") as f:
                changed, held = bitmap_change(f.read())
            write_later(extra, changed, max(before.values()))
            project.build()
            self.assertGreater(project.stamps()["radtemp_gauge"], before["radtemp_gauge"],
                               "%s: the added bitmap is no dependency" % generator)
            with open(project.module("radtemp_gauge"), "rb") as f:
                self.assertTrue(held in f.read(), "%s: the module does not hold the added bitmap's change" % generator)

        with self.subTest(generator=generator, change="an .rc naming a missing file"):
            with open(script, "a") as f:
                f.write('0x4003 BITMAP "missing.bmp"\n')
            result = project.build(expect_success=False)
            self.assertNotEqual(result.returncode, 0)
            with open(script) as f:
                line = f.read().count("\n")
            # CMake wraps its messages.
            self.assertIn('%s:%d: "missing.bmp" is not beside it' % (script, line), " ".join(result.stdout.split()))

    def test_generators(self):
        for generator in ARGS.generator:
            self.check_generator(generator)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--generator", action="append", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
