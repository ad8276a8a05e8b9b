#!/usr/bin/env python3
"""The release archive, as a user gets it.

CPack packs the release twice; the two archives are the same byte for byte,
hold exactly the release's files in sorted order with one time, and
panelhost.exe imports only DLLs that Windows ships. Then the archive is
unpacked into a new folder outside the source and build trees, and
panelhost.exe runs from there with a new Wine prefix and no build tree on
the path: --version, check Gauges\\*.gau, render, panel panels\\default.cfg,
and live, whose page and a frame are fetched.

Where Wine runs only in the emulated machine, the programs run in a machine
of this test's own that shares the new folder alone. Time limits are
OPG_TIME_SCALE times longer there.
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
import zipfile

import kit_support

ARGS = None
SCALE = float(os.environ.get("OPG_TIME_SCALE", "1") or 1)

# DLLs that come with Windows (98 onwards, or Vista onwards for the network
# helpers), the only ones panelhost.exe may import: nothing else is beside it.
WINDOWS_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dsound.dll",
    "gdi32.dll", "iphlpapi.dll", "kernel32.dll", "mswsock.dll", "msvcrt.dll", "ntdll.dll",
    "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "version.dll", "winmm.dll", "ws2_32.dll",
}


def limit(seconds):
    return seconds * SCALE


def package(into):
    """Runs CPack on the build into a folder of its own; the archive."""
    subprocess.run(["cpack", "--config", ARGS.cpack_config, "-B", into], check=True,
                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    archives = [name for name in os.listdir(into) if name.endswith(".zip")]
    if len(archives) != 1:
        raise AssertionError("CPack made %s in %s, not one zip" % (archives, into))
    return os.path.join(into, archives[0])


class Machine:
    """Runs panelhost.exe from the unpacked folder: Wine here with a new
    prefix, or a test machine of its own that shares only `root`."""

    def __init__(self, root, release):
        self.root, self.release = root, release
        self.home = os.path.join(root, "home")
        os.makedirs(self.home)
        self.environment = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": self.home,
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "OPG_TIME_SCALE": os.environ.get("OPG_TIME_SCALE", "1"),
        }
        if ARGS.mode == "native":
            self.environment["WINEPREFIX"] = os.path.join(root, "wineprefix")
            self.prefix = ["wine"]
            self.call(["wineboot", "--init"], limit(300))
        else:
            # The machine's state lies apart from the folder it shares.
            self.state = tempfile.mkdtemp(prefix="opg-release-machine-")
            subprocess.run([os.path.join(ARGS.vm_tools, "start"), self.state, root], check=True,
                           env=dict(os.environ, **self.environment), timeout=limit(900))
            self.prefix = [os.path.join(ARGS.vm_tools, "run"), self.state, root, "--"]

    def command(self, arguments):
        return self.prefix + arguments

    def call(self, arguments, seconds):
        return subprocess.run(self.command(arguments), cwd=self.release, env=self.environment,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=seconds)

    def start(self, arguments):
        return subprocess.Popen(self.command(arguments), cwd=self.release, env=self.environment,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def forward(self, first, last):
        """The port that reaches the live panel from here."""
        if ARGS.mode == "native":
            return None
        result = subprocess.run([os.path.join(ARGS.vm_tools, "forward"), self.state, "add", "127.0.0.1",
                                 str(first), str(last)], check=True, stdout=subprocess.PIPE, text=True,
                                timeout=limit(60))
        return int(result.stdout.strip())

    def stop(self):
        if ARGS.mode != "native":
            subprocess.run([os.path.join(ARGS.vm_tools, "stop"), self.state], timeout=limit(300))
            shutil.rmtree(self.state, ignore_errors=True)
        else:
            subprocess.run(["wineserver", "-k"], env=self.environment, timeout=60)


class Release(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(ARGS.work, ignore_errors=True)
        os.makedirs(ARGS.work)
        cls.archive = package(os.path.join(ARGS.work, "first"))
        # A second packing, a second later: nothing of the clock may reach
        # the archive.
        time.sleep(1.1)
        cls.again = package(os.path.join(ARGS.work, "second"))
        with open(cls.archive, "rb") as f:
            cls.digest = hashlib.sha256(f.read()).hexdigest()
        print("release: %s, %d bytes, SHA-256 %s" % (os.path.basename(cls.archive),
                                                    os.path.getsize(cls.archive), cls.digest))

    def test_archive(self):
        name = os.path.basename(self.archive)
        self.assertRegex(name, r"^open-panel-gauges-%s-win32\.zip$" % re.escape(ARGS.version))
        with open(self.again, "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).hexdigest(), self.digest,
                             "two packings of one build differ")
        with zipfile.ZipFile(self.archive) as archive:
            entries = archive.infolist()
        files = [entry.filename for entry in entries if not entry.is_dir()]
        expected = sorted(["Gauges/%s.gau" % module for module in ARGS.module] +
                          ["panelhost.exe", "panels/default.cfg", "README.txt"])
        self.assertEqual(sorted(files), expected)
        names = [entry.filename for entry in entries]
        self.assertEqual(names, sorted(names), "entries are not in sorted order")
        self.assertEqual(len({entry.date_time for entry in entries}), 1, "entries carry different times")

    def test_imports(self):
        dump = subprocess.run([ARGS.objdump, "-p", ARGS.panelhost], check=True, stdout=subprocess.PIPE,
                              text=True).stdout
        imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}
        self.assertTrue(imported, "no imports read from panelhost.exe")
        self.assertEqual(imported - WINDOWS_DLLS, set(), "panelhost.exe needs DLLs that Windows does not ship")

    def test_unpacked_and_run(self):
        root = tempfile.mkdtemp(prefix="opg-release-")
        for tree in (ARGS.source, ARGS.build):
            self.assertFalse(os.path.realpath(root).startswith(os.path.realpath(tree) + os.sep))
        release = os.path.join(root, "open-panel-gauges")
        with zipfile.ZipFile(self.archive) as archive:
            archive.extractall(release)
        machine = Machine(root, release)
        try:
            self.run_commands(machine, release)
        finally:
            machine.stop()
            shutil.rmtree(root, ignore_errors=True)

    def run_commands(self, machine, release):
        with self.subTest("--version"):
            result = machine.call(["panelhost.exe", "--version"], limit(60))
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout.strip(), "panelhost " + ARGS.version)

        with self.subTest("check Gauges\\*.gau"):
            result = machine.call(["panelhost.exe", "check", "--json", "Gauges\\*.gau"], limit(120))
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            reports = [json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")]
            self.assertEqual(sorted(os.path.basename(report["file"]) for report in reports),
                             sorted(module + ".gau" for module in ARGS.module))
            for report in reports:
                self.assertEqual(report.get("defects"), [], report["file"])

        # command, the picture it writes, the picture's size
        pictures = [
            (["render", "Gauges\\Tovik.Barrik.airspeed.gau", "--set", "0x3D=100", "-o", "airspeed.png"],
             "airspeed.png", (303, 306)),
            (["panel", "panels\\default.cfg", "-o", "panel.png", "--set", "0x15=1", "--click", "494,398"],
             "panel.png", (680, 560)),
        ]
        for arguments, picture, size in pictures:
            with self.subTest(arguments[0]):
                result = machine.call(["panelhost.exe"] + arguments, limit(120))
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(kit_support.png_file_size(os.path.join(release, picture)), size)

        with self.subTest("live panels\\default.cfg"):
            forwarded = machine.forward(8098, 8197)
            arguments = ["panelhost.exe", "live", "panels\\default.cfg"]
            if forwarded:
                arguments += ["--port", str(forwarded), "--bind", "0.0.0.0"]
                machine.environment["PANELHOST_URL_HOST"] = "127.0.0.1"
                machine.environment["PANELHOST_BIND"] = "127.0.0.1"
            live = machine.start(arguments)
            try:
                address = self.wait_for_address(live)
                with urllib.request.urlopen(address, timeout=limit(30)) as page:
                    self.assertEqual(page.status, 200)
                    self.assertIn("<title>Live panel", page.read().decode())
                with urllib.request.urlopen(address + "api/frame.png", timeout=limit(30)) as frame:
                    self.assertEqual(frame.status, 200)
                    body = frame.read()
                self.assertEqual(kit_support.png_size(body), (680, 560))
                quit_request = urllib.request.Request(address + "api/quit", data=b"{}", method="POST",
                                                      headers={"Content-Type": "application/json"})
                with urllib.request.urlopen(quit_request, timeout=limit(30)) as answer:
                    self.assertEqual(answer.status, 200)
                live.wait(timeout=limit(60))
            finally:
                if live.poll() is None:
                    live.terminate()
                    live.wait(timeout=limit(60))
                live.stdout.close()

    def wait_for_address(self, live):
        deadline = time.monotonic() + limit(120)
        seen = []
        while time.monotonic() < deadline:
            line = live.stdout.readline()
            if not line:
                break
            seen.append(line)
            match = re.search(r"Live panel: (http://[^/\s]+/)", line)
            if match:
                return match.group(1)
        raise AssertionError("live printed no address:\n" + "".join(seen))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack-config", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--module", action="append", required=True, help="a module of the release, by name")
    parser.add_argument("--panelhost", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--mode", choices=("native", "vm"), required=True)
    parser.add_argument("--vm-tools", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
