"""What the kit's tests share: a copy of the project's gauge sources, and
a PNG file's size."""

import os
import shutil
import struct

# What a build of the gauges alone needs (PANEL_BUILD_TESTS=OFF).
GAUGE_SOURCES = ("CMakeLists.txt", "cmake", "frame", "gauges")


def copy_gauge_sources(source, into):
    """Copies the project's gauge sources at `source` into the new folder
    `into`."""
    os.makedirs(into)
    for part in GAUGE_SOURCES:
        origin = os.path.join(source, part)
        if os.path.isdir(origin):
            shutil.copytree(origin, os.path.join(into, part))
        else:
            shutil.copy2(origin, os.path.join(into, part))


def configure_command(source, build, generator=None):
    """The cmake line that configures the gauges alone at `source`."""
    command = ["cmake", "-S", source, "-B", build,
               "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(source, "cmake", "i686-w64-mingw32.cmake"),
               "-DCMAKE_BUILD_TYPE=Release", "-DPANEL_BUILD_TESTS=OFF"]
    return command + (["-G", generator] if generator else [])


def png_size(data):
    """Width and height of the PNG picture in `data` (its first 24 bytes
    suffice)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise AssertionError("no PNG picture: %r" % data[:16])
    return struct.unpack(">II", data[16:24])


def png_file_size(path):
    with open(path, "rb") as f:
        return png_size(f.read(24))
