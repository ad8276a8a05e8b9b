#!/usr/bin/env python3
"""The build's version comes from git describe, else the project's.

The gauge sources are copied into a new git repository of their own (the
project's repository and its tags are left alone) and configured; each
step below changes the repository, and the next build must see the
version it gives without being configured again by hand.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import unittest

import kit_support

ARGS = None


class Version(unittest.TestCase):
    def git(self, *arguments):
        return subprocess.run(["git", "-c", "user.name=kit test", "-c", "user.email=kit@test.invalid",
                               "-c", "commit.gpgsign=false", "-c", "tag.gpgsign=false"] + list(arguments),
                              cwd=self.source, check=True, stdout=subprocess.PIPE, text=True).stdout.strip()

    def build_version(self):
        """The version the next build configures with."""
        result = subprocess.run(["cmake", "--build", self.build, "--target", "gauge_frame"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout)
        versions = re.findall(r"-- Version: (\S+)", result.stdout)
        return versions[-1] if versions else None

    def test_versions(self):
        shutil.rmtree(ARGS.work, ignore_errors=True)
        self.source = os.path.join(ARGS.work, "source")
        self.build = os.path.join(ARGS.work, "build")
        kit_support.copy_gauge_sources(ARGS.source, self.source)
        self.git("init", "-q")
        self.git("add", "-A")
        self.git("commit", "-q", "-m", "first")
        result = subprocess.run(kit_support.configure_command(self.source, self.build),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("-- Version: %s\n" % ARGS.project_version, result.stdout, "no tag: the project's version")

        # what is done to the repository, the version then
        steps = [
            ("a tag v2.3.0", lambda: self.git("tag", "v2.3.0"), lambda: "2.3.0"),
            ("a commit after it", lambda: self.git("commit", "-q", "--allow-empty", "-m", "second"),
             lambda: "2.3.0-1-g" + self.git("rev-parse", "--short", "HEAD")),
            ("an annotated tag without v", lambda: self.git("tag", "-a", "-m", "release", "2.4.0-rc1"),
             lambda: "2.4.0-rc1"),
        ]
        for what, change, expected in steps:
            with self.subTest(what):
                change()
                self.assertEqual(self.build_version(), expected())


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--project-version", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
