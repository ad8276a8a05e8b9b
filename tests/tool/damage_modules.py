#!/usr/bin/env python3
"""Writes the corpus of damaged gauge modules the tool's tests run.

Each entry is a copy of a built module (the five gauges, the host's test
fixture) with one kind of damage, made from a seed so that every build makes
the same bytes: the PE file (DOS and NT headers, section table, export
directory, a file cut short), the records the module hands to the host (found
by walking from Linkage, export ordinal 2, and, for the mouse list, by its
shape in the data), or the code of its routines. The modules built with a
fault of their own (tests/tool/malformed_gauge.cpp) join the corpus as they
are.

Writes, into OUT:
  gauges/<entry>.gau  every damaged module, beside copies of the good modules
                      the panels place next to it
  panels/<entry>.cfg  a panel: a good switch, the damaged module, a good COM radio
  manifest.json       per entry: kind, variant, file, source, damage done,
                      a point to click

usage: damage_modules.py --seed N --out OUT --module NAME=PATH... --compiled KIND/VARIANT=PATH...
"""
import argparse
import json
import os
import random
import shutil
import struct
import sys

# ---------------------------------------------------------------------------
# The records, as frame/records.h lays them out.
# ---------------------------------------------------------------------------
LINKAGE_SIZE = 32
LINKAGE_GAUGE_TABLE = 24
HEADER_SIZE = 88
HEADER_NAME = 4
HEADER_ELEMENT_LIST = 8
HEADER_ROUTINES = range(12, 40, 4)  # gauge_query .. gauge_kill
ELEMENT_HEADER_SIZE = 60
ELEMENT_NEXT = 40
ELEMENT_FAILURES = 44
RECORD_SIZES = {0: 80, 1: 224, 2: 312, 4: 136}
NEEDLE_CALLBACK, NEEDLE_SCALE, NEEDLE_SCALE_COUNT = 88, 112, 116
STRING_SOURCE_CALLBACKS, STRING_CALLBACK = 168, 180
STRING_BOX, STRING_FONT_NAME, STRING_MAX_CHARS = 192, 248, 292
ICON_CALLBACK, ICON_PICTURE_COUNT = 88, 112
SCALE_POINT_SIZE = 24
MOUSE_RECT_SIZE = 44
MOUSE_HANDLER = 36
IMPORT_ENTRY_SIZE = 8

IMAGE_SCN_MEM_EXECUTE = 0x20000000
IMAGE_SCN_MEM_WRITE = 0x80000000
IMAGE_REL_BASED_HIGHLOW = 3


class Image:
    """A PE file being damaged: its headers, sections, relocations, exports."""

    def __init__(self, data):
        self.data = bytearray(data)
        (self.pe,) = struct.unpack_from("<I", self.data, 0x3C)
        self.file_header = self.pe + 4
        (_, count, _, _, _, optional_size, _) = struct.unpack_from("<HHIIIHH", self.data, self.file_header)
        self.optional = self.file_header + 20
        (self.image_base,) = struct.unpack_from("<I", self.data, self.optional + 28)
        (self.image_size,) = struct.unpack_from("<I", self.data, self.optional + 56)
        self.directories = self.optional + 96
        self.section_table = self.optional + optional_size
        self.sections = []
        for i in range(count):
            at = self.section_table + 40 * i
            name, vsize, rva, raw_size, raw_ptr = struct.unpack_from("<8sIIII", self.data, at)
            (flags,) = struct.unpack_from("<I", self.data, at + 36)
            self.sections.append({"name": name.rstrip(b"\0").decode(), "rva": rva, "vsize": vsize,
                                  "raw_size": raw_size, "raw_ptr": raw_ptr, "flags": flags, "at": at})
        self.relocations = self._relocations()

    # ---- addresses ----
    def directory(self, index):
        return struct.unpack_from("<II", self.data, self.directories + 8 * index)

    def section(self, name):
        return next(s for s in self.sections if s["name"] == name)

    def offset(self, rva):
        for s in self.sections:
            if s["rva"] <= rva < s["rva"] + min(max(s["vsize"], 1), s["raw_size"]):
                return rva - s["rva"] + s["raw_ptr"]
        raise ValueError("RVA 0x%X has no bytes in the file" % rva)

    def va_offset(self, va):
        return self.offset(va - self.image_base)

    def u32(self, va):
        return struct.unpack_from("<I", self.data, self.va_offset(va))[0]

    def u32s(self, va, count):
        return list(struct.unpack_from("<%dI" % count, self.data, self.va_offset(va)))

    def f64(self, va):
        return struct.unpack_from("<d", self.data, self.va_offset(va))[0]

    def inside(self, va):
        return self.image_base <= va < self.image_base + self.image_size

    # ---- relocations: a pointer word keeps its fix-up; any other word that
    # takes a new value loses it, so the value stays as written wherever
    # Windows puts the module ----
    def _relocations(self):
        found = {}
        rva, size = self.directory(5)
        if not rva:
            return found
        at, end = self.offset(rva), self.offset(rva) + size
        while at + 8 <= end:
            page, block = struct.unpack_from("<II", self.data, at)
            if block < 8:
                break
            for i in range((block - 8) // 2):
                (entry,) = struct.unpack_from("<H", self.data, at + 8 + 2 * i)
                if entry >> 12 == IMAGE_REL_BASED_HIGHLOW:
                    found[page + (entry & 0xFFF)] = at + 8 + 2 * i
            at += block
        return found

    def is_pointer(self, va):
        return va - self.image_base in self.relocations

    def put(self, va, value, pointer=False):
        """Writes a word; `pointer` keeps (or needs) its fix-up."""
        rva = va - self.image_base
        struct.pack_into("<I", self.data, self.offset(rva), value & 0xFFFFFFFF)
        if not pointer and rva in self.relocations:
            struct.pack_into("<H", self.data, self.relocations.pop(rva), 0)  # IMAGE_REL_BASED_ABSOLUTE: skipped

    def put_bytes(self, va, data):
        at = self.va_offset(va)
        self.data[at:at + len(data)] = data

    # ---- exports ----
    def exports(self):
        rva, _ = self.directory(0)
        at = self.offset(rva)
        fields = struct.unpack_from("<IIHHIIIIIII", self.data, at)
        return {"at": at, "rva": rva, "name": fields[4], "base": fields[5], "functions": fields[6],
                "names": fields[7], "address_of_functions": fields[8]}

    def export_va(self, ordinal):
        exports = self.exports()
        index = ordinal - exports["base"]
        (rva,) = struct.unpack_from("<I", self.data, self.offset(exports["address_of_functions"]) + 4 * index)
        return self.image_base + rva

    # ---- places ----
    def random_va(self, rng, sections=None):
        """A word-aligned address inside the image, in one of the named sections."""
        choices = [s for s in self.sections if s["vsize"] >= 8 and (sections is None or s["name"] in sections)]
        s = rng.choice(choices)
        return self.image_base + s["rva"] + rng.randrange(0, s["vsize"] - 4) // 4 * 4

    def code_va(self, rng):
        return self.random_va(rng, [s["name"] for s in self.sections if s["flags"] & IMAGE_SCN_MEM_EXECUTE])

    def data_va(self, rng):
        return self.random_va(rng, [s["name"] for s in self.sections
                                    if not s["flags"] & IMAGE_SCN_MEM_EXECUTE and s["raw_size"]])


class Records:
    """The records reached from Linkage, and the mouse list found by its shape."""

    def __init__(self, image):
        self.image = image
        self.import_table = image.export_va(1)
        self.linkage = image.export_va(2)
        self.header = image.u32(self.linkage + LINKAGE_GAUGE_TABLE)
        self.element_list = image.u32(self.header + HEADER_ELEMENT_LIST)
        self.routines = [image.u32(self.header + at) for at in HEADER_ROUTINES]
        self.lists = {}  # list address -> (entries, address of its NULL)
        self.elements = []  # (address, kind, depth)
        self._walk(self.element_list, 0, set())
        self.mouse_list = self._find_mouse_list()

    def _list(self, va):
        entries = []
        while True:
            word = self.image.u32(va + 4 * len(entries))
            if word == 0:
                self.lists[va] = (entries, va + 4 * len(entries))
                return entries
            entries.append(word)

    def _walk(self, list_va, depth, seen):
        for element in self._list(list_va):
            if element in seen:
                continue
            seen.add(element)
            kind = self.image.u32(element)
            self.elements.append((element, kind, depth))
            children = self.image.u32(element + ELEMENT_NEXT)
            if children:
                self._walk(children, depth + 1, seen)

    def of_kind(self, kind):
        return [va for va, k, _ in self.elements if k == kind]

    def callbacks(self):
        """Addresses of the words that name a value, string or source callback."""
        words = []
        for va, kind, _ in self.elements:
            if kind in (1, 4):
                words.append(va + NEEDLE_CALLBACK)
            if kind == 2:
                words += [va + STRING_SOURCE_CALLBACKS + 4 * i for i in range(3)] + [va + STRING_CALLBACK]
        return [w for w in words if self.image.u32(w)]

    def _find_mouse_list(self):
        """A group start, areas, a group end, the end record: 44 bytes each,
        cursor -1 on the group records, somewhere in the data."""
        data = self.image.section(".data")
        start = self.image.image_base + data["rva"]
        for va in range(start, start + data["vsize"] - MOUSE_RECT_SIZE, 4):
            try:
                first = self.image.u32s(va, 11)
            except (ValueError, struct.error):
                break
            if first[0] != 1 or first[5] != 0xFFFFFFFF or any(first[1:5]):
                continue
            depth, count = 0, 0
            for i in range(256):
                try:
                    kind = self.image.u32(va + MOUSE_RECT_SIZE * i)
                except (ValueError, struct.error):
                    break
                if kind == 1:
                    depth += 1
                elif kind == 3:
                    depth -= 1
                elif kind == 0:
                    if depth == 0:
                        count = i + 1
                    break
                elif kind != 2:
                    break
            if count >= 3:
                return va, count
        return None


def words_of(base, size):
    return [base + 4 * i for i in range(size // 4)]


def small_int(rng):
    return rng.randrange(1, 65)


def random_word(rng):
    return rng.getrandbits(32)


# ---------------------------------------------------------------------------
# The damage. Each function takes the module's bytes and a seeded random
# source, damages the bytes, and says what it did.
# ---------------------------------------------------------------------------
def pe_dos_magic(image, rng):
    image.data[0:2] = b"ZM"
    return "DOS header: e_magic MZ turned into ZM"


def pe_dos_lfanew(image, rng):
    value = len(image.data) + rng.randrange(0x100, 0x10000) * 4
    struct.pack_into("<I", image.data, 0x3C, value)
    return "DOS header: e_lfanew 0x%X, past the end of the file" % value


def pe_nt_signature(image, rng):
    image.data[image.pe + 1] = ord("X")
    return "NT headers: signature PE turned into PX"


def pe_nt_machine(image, rng):
    struct.pack_into("<H", image.data, image.file_header, 0x8664)
    return "NT headers: Machine 0x8664 (x64) on 32-bit code"


def pe_nt_optional_size(image, rng):
    value = rng.choice([0, 0x10, rng.randrange(0x100, 0x10000)])
    struct.pack_into("<H", image.data, image.file_header + 16, value)
    return "NT headers: SizeOfOptionalHeader 0x%X, so the section table is read from elsewhere" % value


def pe_nt_section_count(image, rng):
    value = rng.randrange(0x60, 0x10000)
    struct.pack_into("<H", image.data, image.file_header + 2, value)
    return "NT headers: NumberOfSections %d" % value


def pe_nt_entry_point(image, rng):
    va = image.data_va(rng)
    struct.pack_into("<I", image.data, image.optional + 16, va - image.image_base)
    return "NT headers: AddressOfEntryPoint +0x%X, inside the data: the DLL entry runs data" % (va - image.image_base)


def pe_nt_image_size(image, rng):
    value = rng.randrange(0x200, 0x1000)
    struct.pack_into("<I", image.data, image.optional + 56, value)
    return "NT headers: SizeOfImage 0x%X, smaller than the sections" % value


# The optional header's words that the loader acts on: ImageBase, the two
# alignments, SizeOfImage, SizeOfHeaders, Subsystem and DllCharacteristics,
# NumberOfRvaAndSizes.
LOADER_FIELDS = [28, 32, 36, 56, 60, 68, 92]


def pe_nt_random(image, rng):
    fields = rng.sample(LOADER_FIELDS, 3)
    for at in fields:
        struct.pack_into("<I", image.data, image.optional + at, random_word(rng))
    return "NT headers: optional header words at %s replaced by random values" % ", ".join("+%d" % f for f in fields)


def pe_section_raw_outside(image, rng):
    s = image.section(".data")
    value = len(image.data) + rng.randrange(1, 0x1000) * 0x200
    struct.pack_into("<I", image.data, s["at"] + 20, value)
    return "section table: .data PointerToRawData 0x%X, past the end of the file" % value


def pe_section_readonly_data(image, rng):
    s = image.section(".data")
    struct.pack_into("<I", image.data, s["at"] + 36, s["flags"] & ~IMAGE_SCN_MEM_WRITE)
    return "section table: .data (the records, ImportTable) not writable"


def pe_section_unreadable_data(image, rng):
    s = image.section(".data")
    struct.pack_into("<I", image.data, s["at"] + 36, s["flags"] & 0x0FFFFFFF)
    return "section table: .data (the records) neither readable, writable nor executable"


def pe_section_noexec_code(image, rng):
    s = image.section(".text")
    struct.pack_into("<I", image.data, s["at"] + 36, s["flags"] & ~IMAGE_SCN_MEM_EXECUTE)
    return "section table: .text not executable"


def pe_section_overlap(image, rng):
    first, second = image.sections[0], image.sections[1]
    struct.pack_into("<I", image.data, second["at"] + 12, first["rva"])
    return "section table: %s placed over %s" % (second["name"], first["name"])


def pe_section_random(image, rng):
    done = []
    for _ in range(4):
        s = rng.choice(image.sections)
        at = rng.choice([8, 12, 16, 20, 36])  # sizes, places, flags
        struct.pack_into("<I", image.data, s["at"] + at, random_word(rng))
        done.append("%s+%d" % (s["name"], at))
    return "section table: words %s replaced by random values" % ", ".join(done)


def pe_exports_base(image, rng):
    exports = image.exports()
    struct.pack_into("<I", image.data, exports["at"] + 16, 3)
    return "export directory: ordinal base 3, so ordinals 1 and 2 are gone"


def pe_exports_functions_outside(image, rng):
    exports = image.exports()
    value = rng.randrange(0x100000, 0x7FFFFFFF)
    struct.pack_into("<I", image.data, exports["at"] + 28, value)
    return "export directory: AddressOfFunctions 0x%X, outside the image" % value


def pe_exports_count(image, rng):
    exports = image.exports()
    value = rng.randrange(0x10000, 0xFFFFFFFF)
    struct.pack_into("<I", image.data, exports["at"] + 20, value)
    return "export directory: NumberOfFunctions 0x%X" % value


def pe_exports_swapped(image, rng):
    table = image.offset(image.exports()["address_of_functions"])
    one, two = struct.unpack_from("<II", image.data, table)
    struct.pack_into("<II", image.data, table, two, one)
    return "export directory: ordinals 1 and 2 swapped (ImportTable read as Linkage)"


def pe_exports_into_code(image, rng):
    table = image.offset(image.exports()["address_of_functions"])
    va = image.code_va(rng)
    struct.pack_into("<I", image.data, table + 4, va - image.image_base)
    return "export directory: Linkage at +0x%X, inside the code" % (va - image.image_base)


def pe_exports_forwarded(image, rng):
    exports = image.exports()
    name_at = image.offset(exports["name"])
    old = image.data[name_at:image.data.index(b"\0", name_at)]
    forward = b"KERNEL32.ExitProcess"
    if len(forward) > len(old):
        raise ValueError("the module's own name is too short to hold the forwarder")
    image.data[name_at:name_at + len(forward) + 1] = forward + b"\0"
    table = image.offset(exports["address_of_functions"])
    struct.pack_into("<I", image.data, table + 4, exports["name"])
    return "export directory: Linkage forwarded to KERNEL32.ExitProcess"


def truncate_at(where):
    def damage(image, rng):
        if where == "dos_header":
            size = rng.randrange(0x10, 0x3C)
        elif where == "section_table":
            size = image.section_table + rng.randrange(1, 40 * len(image.sections))
        elif where in (".text", ".data"):
            s = image.section(where)
            size = s["raw_ptr"] + rng.randrange(1, s["raw_size"])
        else:
            size = len(image.data) - 1
        del image.data[size:]
        return "file cut short at %d bytes (%s)" % (size, where.strip("."))
    return damage


def linkage_random(image, rng):
    r = Records(image)
    fields = rng.sample(range(4, LINKAGE_SIZE, 4), 3)
    for at in fields:
        image.put(r.linkage + at, random_word(rng))
    return "Linkage: words at %s replaced by random values" % ", ".join("+%d" % f for f in fields)


def linkage_image_addresses(image, rng):
    r = Records(image)
    start, stop = image.data_va(rng), image.data_va(rng)
    image.put(r.linkage + 4, start, pointer=True)
    image.put(r.linkage + 8, stop, pointer=True)
    return "Linkage: module_start +0x%X and module_stop +0x%X, data inside the image" % (
        start - image.image_base, stop - image.image_base)


def header_random(image, rng):
    r = Records(image)
    fields = rng.sample(range(4, 40, 4), 3)
    for at in fields:
        image.put(r.header + at, random_word(rng))
    return "GaugeHeader: words at %s replaced by random values" % ", ".join("+%d" % f for f in fields)


def header_image_addresses(image, rng):
    r = Records(image)
    fields = rng.sample(list(HEADER_ROUTINES), 3)
    places = []
    for at in fields:
        va = image.data_va(rng) if rng.random() < 0.5 else image.code_va(rng) + rng.randrange(1, 4)
        image.put(r.header + at, va, pointer=True)
        places.append("+%d=+0x%X" % (at, va - image.image_base))
    return "GaugeHeader: routines %s: addresses inside the image, none a routine" % ", ".join(places)


def header_small_ints(image, rng):
    r = Records(image)
    fields = rng.sample([HEADER_NAME, HEADER_ELEMENT_LIST] + list(HEADER_ROUTINES), 3)
    for at in fields:
        image.put(r.header + at, small_int(rng))
    return "GaugeHeader: words at %s replaced by small integers" % ", ".join("+%d" % f for f in fields)


def element_words(r):
    words = []
    for va, kind, _ in r.elements:
        words += words_of(va, RECORD_SIZES.get(kind, ELEMENT_HEADER_SIZE))
    return words


def element_pointer_words(r):
    return [w for w in element_words(r) if r.image.is_pointer(w)]


def elements_random(image, rng):
    r = Records(image)
    words = rng.sample(element_words(r), 6)
    for va in words:
        image.put(va, random_word(rng))
    return "elements: 6 words replaced by random values (%s)" % ", ".join("+0x%X" % (w - image.image_base) for w in words)


def elements_image_addresses(image, rng):
    r = Records(image)
    words = rng.sample(element_pointer_words(r), min(3, len(element_pointer_words(r))))
    callbacks = r.callbacks()
    if callbacks:
        words = list(dict.fromkeys([rng.choice(callbacks)] + words))[:3]
    done = []
    for va in words:
        target = image.data_va(rng) if rng.random() < 0.5 else image.code_va(rng) + 2
        image.put(va, target, pointer=True)
        done.append("+0x%X=+0x%X" % (va - image.image_base, target - image.image_base))
    return "elements: pointers %s: other addresses inside the image" % ", ".join(done)


def elements_small_ints(image, rng):
    r = Records(image)
    words = rng.sample(element_pointer_words(r), min(3, len(element_pointer_words(r))))
    for va in words:
        image.put(va, small_int(rng))
    return "elements: pointers at %s replaced by small integers" % ", ".join(
        "+0x%X" % (w - image.image_base) for w in words)


def scale_random(image, rng):
    r = Records(image)
    needle = r.of_kind(1)[0]
    scale, count = image.u32(needle + NEEDLE_SCALE), image.u32(needle + NEEDLE_SCALE_COUNT)
    # The marks' positions: anywhere in 32 bits; the values still rise.
    for i in range(count):
        image.put(scale + SCALE_POINT_SIZE * i, random_word(rng))
        image.put(scale + SCALE_POINT_SIZE * i + 4, random_word(rng))
    return "scale table: every mark of %d placed at random 32-bit coordinates" % count


def lists_element_terminators(image, rng):
    r = Records(image)
    for entries, end in r.lists.values():
        image.put(end, rng.choice([random_word(rng), image.data_va(rng)]))
    return "element lists: the NULL ending each of %d lists replaced" % len(r.lists)


def lists_gauge_table(image, rng):
    r = Records(image)
    target = image.data_va(rng)
    image.put(r.linkage + LINKAGE_GAUGE_TABLE + 4, target)
    return "Linkage: gauge_table's NULL replaced by +0x%X" % (target - image.image_base)


def lists_failure_terminator(image, rng):
    r = Records(image)
    lists = [image.u32(va + ELEMENT_FAILURES) for va, _, _ in r.elements if image.u32(va + ELEMENT_FAILURES)]
    failures = lists[0]
    key = failures
    while image.u32(key):
        key += 12
    replaced = 0
    for i in range(0, 65 * 12, 12):
        try:
            if image.u32(key + i) == 0:
                image.put(key + i, rng.randrange(1, 0x10000))
                replaced += 1
        except ValueError:  # the end of the section's bytes: zeros from here on
            break
    return "failure list: the end record and %d more key-0 words after it replaced" % (replaced - 1)


def lists_import_terminator(image, rng):
    r = Records(image)
    image.put(r.import_table + IMPORT_ENTRY_SIZE, random_word(rng))
    image.put(r.import_table + IMPORT_ENTRY_SIZE + 4, random_word(rng))
    return "ImportTable: the (0, NULL) end entry replaced by random values"


def mouse_end(image, rng):
    r = Records(image)
    va, count = r.mouse_list
    image.put(va + MOUSE_RECT_SIZE * (count - 1), 1)
    return "mouse list: the end record (kind 0) made a group start: the list runs on into the data"


def mouse_random(image, rng):
    r = Records(image)
    va, count = r.mouse_list
    words = rng.sample(words_of(va, MOUSE_RECT_SIZE * count), 5)
    for w in words:
        image.put(w, random_word(rng))
    return "mouse list: 5 words of %d records replaced by random values" % count


def mouse_image_addresses(image, rng):
    r = Records(image)
    va, count = r.mouse_list
    handlers = [va + MOUSE_RECT_SIZE * i + MOUSE_HANDLER for i in range(count) if image.u32(va + MOUSE_RECT_SIZE * i) == 2]
    for w in handlers:
        image.put(w, image.data_va(rng), pointer=True)
    return "mouse list: the handlers of %d areas point into the data" % len(handlers)


def mouse_small_ints(image, rng):
    r = Records(image)
    va, count = r.mouse_list
    handlers = [va + MOUSE_RECT_SIZE * i + MOUSE_HANDLER for i in range(count) if image.u32(va + MOUSE_RECT_SIZE * i) == 2]
    for w in handlers:
        image.put(w, small_int(rng))
    return "mouse list: the handlers of %d areas replaced by small integers" % len(handlers)


def cycle(image, rng):
    r = Records(image)
    deep = [(va, entries) for va, (entries, _) in r.lists.items() if va != r.element_list and entries]
    list_va, entries = rng.choice(deep)
    index = rng.randrange(len(entries))
    root = r.elements[0][0]
    image.put(list_va + 4 * index, root, pointer=True)
    return "element tree: entry %d of the list at +0x%X names the root: a cycle" % (index, list_va - image.image_base)


def counts_scale(image, rng):
    r = Records(image)
    value = rng.choice([0, 65, 0xFFFFFFFF, rng.randrange(0x100, 0x7FFFFFFF)])
    for needle in r.of_kind(1):
        image.put(needle + NEEDLE_SCALE_COUNT, value)
    return "needles: scale_count %d" % value


def counts_pictures(image, rng):
    r = Records(image)
    value = rng.choice([0, 257, 0x7FFFFFFF])
    for icon in r.of_kind(4):
        image.put(icon + ICON_PICTURE_COUNT, value)
    return "icons: picture_count %d" % value


def counts_max_chars(image, rng):
    r = Records(image)
    value = rng.choice([256, 0xFFFFFFFF, rng.randrange(0x1000, 0xFFFFFFFF)])
    for text in r.of_kind(2):
        image.put(text + STRING_MAX_CHARS, value)
    return "strings: max_chars %d" % value


def counts_box(image, rng):
    r = Records(image)
    text = rng.choice(r.of_kind(2))
    image.put(text + STRING_BOX, 0x7FFFFFF0)
    image.put(text + STRING_BOX + 4, 0x7FFFFFF0)
    return "string at +0x%X: box 0x7FFFFFF0 x 0x7FFFFFF0 pixels" % (text - image.image_base)


def counts_mouse_area(image, rng):
    r = Records(image)
    va, count = r.mouse_list
    areas = [va + MOUSE_RECT_SIZE * i for i in range(count) if image.u32(va + MOUSE_RECT_SIZE * i) == 2]
    for area in areas:
        image.put(area + 4, 0x80000000)
        image.put(area + 12, 0x7FFFFFFF)
    return "mouse list: %d areas from x = -2^31, 2^31 - 1 wide" % len(areas)


def strings_gauge_name(image, rng):
    r = Records(image)
    name = image.u32(r.header + HEADER_NAME)
    length = image.data.index(b"\0", image.va_offset(name)) - image.va_offset(name)
    image.put_bytes(name, bytes(rng.randrange(1, 32) for _ in range(length)))
    return "GaugeHeader: gauge_name's %d characters replaced by control characters" % length


def strings_font_name(image, rng):
    r = Records(image)
    for text in r.of_kind(2):
        image.put_bytes(text + STRING_FONT_NAME, b"A" * 32)
    return "strings: font_name 32 letters, no terminating zero"


def import_table_id(image, rng):
    r = Records(image)
    value = rng.choice([0, 0x0E, random_word(rng)])
    image.put(r.import_table, value)
    return "ImportTable: entry 0's import_id 0x%X" % value


def callbacks_into_data(image, rng):
    r = Records(image)
    words = r.callbacks()
    for w in words:
        image.put(w, image.data_va(rng), pointer=True)
    return "elements: %d value, source and string callbacks point into the data" % len(words)


def flipped_routines(image, rng):
    r = Records(image)
    targets = [va for va in r.routines if image.inside(va)] + [image.u32(w) for w in r.callbacks()]
    flips = []
    for routine in sorted(set(targets)):
        for _ in range(2):
            va = routine + rng.randrange(0, 12)
            at = image.va_offset(va)
            image.data[at] ^= 1 << rng.randrange(8)
            flips.append(va - image.image_base)
    return "code: %d bits flipped in the first 12 bytes of %d routines and callbacks" % (len(flips), len(set(targets)))


# kind, variant, source module, damage
DAMAGE = [
    ("pe.dos_header", "e_magic", "switch", pe_dos_magic),
    ("pe.dos_header", "e_lfanew", "adf", pe_dos_lfanew),
    ("pe.nt_headers", "signature", "com", pe_nt_signature),
    ("pe.nt_headers", "machine", "airspeed", pe_nt_machine),
    ("pe.nt_headers", "optional_size", "radtemp", pe_nt_optional_size),
    ("pe.nt_headers", "section_count", "fixture", pe_nt_section_count),
    ("pe.nt_headers", "entry_point", "switch", pe_nt_entry_point),
    ("pe.nt_headers", "image_size", "adf", pe_nt_image_size),
    ("pe.nt_headers", "random", "com", pe_nt_random),
    ("pe.section_table", "raw_outside", "airspeed", pe_section_raw_outside),
    ("pe.section_table", "readonly_data", "fixture", pe_section_readonly_data),
    ("pe.section_table", "unreadable_data", "airspeed", pe_section_unreadable_data),
    ("pe.section_table", "noexec_code", "com", pe_section_noexec_code),
    ("pe.section_table", "overlap", "radtemp", pe_section_overlap),
    ("pe.section_table", "random", "switch", pe_section_random),
    ("pe.export_directory", "base", "adf", pe_exports_base),
    ("pe.export_directory", "functions_outside", "fixture", pe_exports_functions_outside),
    ("pe.export_directory", "count", "airspeed", pe_exports_count),
    ("pe.export_directory", "swapped", "switch", pe_exports_swapped),
    ("pe.export_directory", "into_code", "com", pe_exports_into_code),
    ("pe.export_directory", "forwarded", "radtemp", pe_exports_forwarded),
    ("pe.truncated", "dos_header", "switch", truncate_at("dos_header")),
    ("pe.truncated", "section_table", "adf", truncate_at("section_table")),
    ("pe.truncated", "code", "airspeed", truncate_at(".text")),
    ("pe.truncated", "data", "com", truncate_at(".data")),
    ("pe.truncated", "last_byte", "radtemp", truncate_at("end")),
    ("records.linkage", "random", "adf", linkage_random),
    ("records.linkage", "image_addresses", "com", linkage_image_addresses),
    ("records.header", "random", "airspeed", header_random),
    ("records.header", "image_addresses", "switch", header_image_addresses),
    ("records.header", "small_ints", "radtemp", header_small_ints),
    ("records.elements", "random", "adf", elements_random),
    ("records.elements", "image_addresses", "airspeed", elements_image_addresses),
    ("records.elements", "image_addresses_fixture", "fixture", elements_image_addresses),
    ("records.elements", "small_ints", "com", elements_small_ints),
    ("records.elements", "callbacks_into_data", "com", callbacks_into_data),
    ("records.scale", "random_marks", "radtemp", scale_random),
    ("records.terminators", "element_lists", "fixture", lists_element_terminators),
    ("records.terminators", "gauge_table", "adf", lists_gauge_table),
    ("records.terminators", "failure_list", "fixture", lists_failure_terminator),
    ("records.terminators", "import_table", "com", lists_import_terminator),
    ("records.terminators", "mouse_list", "switch", mouse_end),
    ("records.mouse", "random", "adf", mouse_random),
    ("records.mouse", "image_addresses", "com", mouse_image_addresses),
    ("records.mouse", "small_ints", "fixture", mouse_small_ints),
    ("records.cycle", "to_root", "adf", cycle),
    ("records.counts", "scale_count", "airspeed", counts_scale),
    ("records.counts", "picture_count", "switch", counts_pictures),
    ("records.counts", "max_chars", "adf", counts_max_chars),
    ("records.counts", "string_box", "com", counts_box),
    ("records.counts", "mouse_area", "switch", counts_mouse_area),
    ("records.strings", "gauge_name", "radtemp", strings_gauge_name),
    ("records.strings", "font_name", "com", strings_font_name),
    ("records.import_table", "import_id", "airspeed", import_table_id),
    ("code.flipped", "fixture", "fixture", flipped_routines),
    ("code.flipped", "switch", "switch", flipped_routines),
    ("code.flipped", "adf", "adf", flipped_routines),
    ("code.flipped", "airspeed", "airspeed", flipped_routines),
    ("code.flipped", "com", "com", flipped_routines),
]

# Where a click lands on a gauge of each source: inside a mouse area where
# there is one.
CLICKS = {"switch": (5, 5), "adf": (30, 40), "com": (80, 40), "fixture": (5, 5), "airspeed": (150, 150),
          "radtemp": (150, 150), "compiled": (5, 5)}


def file_stem(kind, variant):
    return "damaged_%s_%s" % (kind.split(".", 1)[1], variant)


def write_panel(path, stem, neighbours):
    with open(path, "w") as panel:
        panel.write("; a damaged module between two good ones\n[Window00]\nbackground_color=16,16,16\n")
        panel.write("gauge00=%s, 0, 0\n" % neighbours[0])
        panel.write("gauge01=%s, 30, 0\n" % stem)
        panel.write("gauge02=%s, 0, 340\n" % neighbours[1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--module", action="append", default=[], help="NAME=PATH of a good module")
    parser.add_argument("--compiled", action="append", default=[], help="KIND/VARIANT=PATH of a built faulty module")
    args = parser.parse_args()
    modules = dict(item.split("=", 1) for item in args.module)
    gauges = os.path.join(args.out, "gauges")
    panels = os.path.join(args.out, "panels")
    for folder in (gauges, panels):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    neighbours = []
    for name in ("switch", "com"):
        shutil.copy(modules[name], gauges)
        neighbours.append(os.path.basename(modules[name])[:-4])

    manifest = []
    for kind, variant, source, damage in DAMAGE:
        rng = random.Random("%d/%s/%s" % (args.seed, kind, variant))
        with open(modules[source], "rb") as file:
            image = Image(file.read())
        done = damage(image, rng)
        stem = file_stem(kind, variant)
        with open(os.path.join(gauges, stem + ".gau"), "wb") as file:
            file.write(image.data)
        manifest.append({"kind": kind, "variant": variant, "source": os.path.basename(modules[source]),
                         "damage": done, "click": CLICKS[source]})
    for item in args.compiled:
        name, path = item.split("=", 1)
        kind, variant = name.split("/")
        stem = file_stem(kind, variant)
        shutil.copy(path, os.path.join(gauges, stem + ".gau"))
        manifest.append({"kind": kind, "variant": variant, "source": "malformed_gauge.cpp",
                         "damage": "built with the fault %s" % os.path.basename(path)[:-4], "click": CLICKS["compiled"]})
    for entry in manifest:
        stem = file_stem(entry["kind"], entry["variant"])
        entry["file"] = os.path.join(gauges, stem + ".gau")
        entry["panel"] = os.path.join(panels, stem + ".cfg")
        write_panel(entry["panel"], stem, neighbours)
    with open(os.path.join(args.out, "manifest.json"), "w") as file:
        json.dump({"seed": args.seed, "gauges": gauges, "good": [modules["switch"], modules["com"]],
                   "entries": manifest}, file, indent=1)
    kinds = sorted({entry["kind"] for entry in manifest})
    print("damage_modules: %d modules, %d kinds of damage, seed %d" % (len(manifest), len(kinds), args.seed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
