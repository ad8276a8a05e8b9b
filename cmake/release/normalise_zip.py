#!/usr/bin/env python3
"""Rewrites a zip so that it depends on its files' names and bytes alone.

    normalise_zip.py ARCHIVE SECONDS

CPack's ZIP generator (through libarchive) takes each entry's times from
the staged file, its change time included, which no one can set, and packs
in the order the file system lists. Here every entry gets the time SECONDS
(the commit's), entries are sorted by name, folders get mode 0755,
panelhost.exe 0755 and every other file 0644, and no extra field is
written. The archive is replaced in place.
"""

import os
import sys
import time
import zipfile


def main(argv):
    archive, seconds = argv[1], int(argv[2])
    stamp = time.gmtime(max(seconds, 315532800))[:6]   # a zip holds no time before 1980
    with zipfile.ZipFile(archive) as source:
        entries = sorted(source.infolist(), key=lambda entry: entry.filename)
        contents = [(entry.filename, None if entry.is_dir() else source.read(entry)) for entry in entries]
    rewritten = archive + ".part"
    with zipfile.ZipFile(rewritten, "w") as target:
        for name, data in contents:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3   # Unix, so that the modes below are read
            if data is None:
                info.external_attr = (0o40755 << 16) | 0x10
                target.writestr(info, b"")
            else:
                mode = 0o100755 if name.endswith(".exe") else 0o100644
                info.external_attr = mode << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                target.writestr(info, data, compresslevel=9)
    os.replace(rewritten, archive)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
