// The host checks a module before it trusts it. Each case patches one record
// of the test module in memory (the host's LoadLibrary then finds the same,
// patched image) and expects exactly one defect naming the record and field.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "panel_host.h"

namespace {

// Changes bytes of the loaded module, or the protection of its pages, and
// puts them back afterwards.
class Patches {
public:
    // Protections are restored before bytes, because a patched page may be read-only or
    // inaccessible and a memcpy into it would fault. Both lists are undone newest first, so when
    // two saves cover the same bytes, the oldest copy is written last and wins.
    ~Patches() {
        for (auto it = protections_.rbegin(); it != protections_.rend(); ++it) {
            DWORD old = 0;
            // VirtualProtect acts on the whole page that holds the address, even with a size of 1.
            VirtualProtect(it->first, 1, it->second, &old);
        }
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) std::memcpy(it->first, it->second.data(), it->second.size());
    }
    // The protection of the page that holds `address`.
    void protect(const void* address, DWORD protection) {
        DWORD old = 0;
        // The previous protection is kept so that the destructor can put it back.
        if (!VirtualProtect(const_cast<void*>(address), 1, protection, &old)) ADD_FAILURE() << "VirtualProtect failed";
        protections_.emplace_back(const_cast<void*>(address), old);
    }
    template <typename T>
    void set(T& field, const T& value) {
        save(&field, sizeof(T));
        field = value;
    }
    // Copies the bytes as they are now, so callers must save before they write, or the destructor
    // would restore the patched bytes.
    void save(void* address, std::size_t size) {
        auto* bytes = static_cast<unsigned char*>(address);
        saved_.emplace_back(address, std::vector<unsigned char>(bytes, bytes + size));
    }

private:
    std::vector<std::pair<void*, std::vector<unsigned char>>> saved_;
    std::vector<std::pair<void*, DWORD>> protections_;
};

// Holds pointers into the module as loaded in this process, found through its named exports, and
// the cases patch through them.
struct Fixture {
    HMODULE module = nullptr;
    host::ModuleImage image;
    ModuleLinkage* linkage = nullptr;
    ImportEntry* import_table = nullptr;
    GaugeHeader* header = nullptr;
    StaticImageElement* background = nullptr;
    NeedleElement* needle = nullptr;
    StringElement* text = nullptr;
    IconElement* icon = nullptr;
    std::uint32_t* scratch = nullptr;  // 8192 words, zero
    std::uintptr_t end = 0;            // the first address past the image
    std::uintptr_t code_end = 0;       // the first address past the code section

    template <typename T>
    T* export_named(const char* name) {
        return reinterpret_cast<T*>(GetProcAddress(module, name));
    }

    // A NULL-terminated list of addresses, built in the scratch area.
    ElementHeader** list_in_scratch(std::size_t offset_words, std::vector<std::uintptr_t> entries, Patches& patches) {
        // Entries are written as 32-bit words because the module's pointers are 32 bits wide. The
        // saved span includes the terminator, so two entries save 12 bytes.
        std::uint32_t* list = scratch + offset_words;
        patches.save(list, 4 * (entries.size() + 1));
        for (std::size_t i = 0; i < entries.size(); ++i) list[i] = static_cast<std::uint32_t>(entries[i]);
        list[entries.size()] = 0;
        return reinterpret_cast<ElementHeader**>(list);
    }

    // `count` background-like elements in the scratch area, and a list of them.
    ElementHeader** elements_in_scratch(std::size_t count, Patches& patches) {
        // The records start at scratch word 1024, 4096 bytes past a list at word 0. The list and
        // the first record therefore always lie on different pages, and one can be protected
        // without the other. Each record copies the background's kind, bitmap, header and flags.
        auto* records = reinterpret_cast<StaticImageElement*>(scratch + 1024);
        patches.save(records, count * sizeof(StaticImageElement));
        std::vector<std::uintptr_t> addresses;
        for (std::size_t i = 0; i < count; ++i) {
            records[i] = StaticImageElement{};
            records[i].header.element_kind = element_static_image;
            records[i].header.resource_id = 0x1000;
            records[i].header.gauge_header = header;
            records[i].header.image_flags = 1;
            addresses.push_back(reinterpret_cast<std::uintptr_t>(&records[i]));
        }
        // The list goes at scratch offset 0, the same place list_in_scratch(0, ...) writes to.
        return list_in_scratch(0, addresses, patches);
    }
};

class ModuleCheck : public ::testing::Test {
protected:
    // The module is loaded here first, so the patches go into the image that the host's check
    // later finds.
    void SetUp() override {
        f.module = LoadLibraryA(MODULE_FIXTURE_GAUGE);
        ASSERT_NE(f.module, nullptr);
        f.image = host::ModuleImage(f.module);
        f.linkage = f.export_named<ModuleLinkage>("Linkage");
        f.import_table = f.export_named<ImportEntry>("ImportTable");
        f.header = f.export_named<GaugeHeader>("fixture_header");
        f.background = f.export_named<StaticImageElement>("fixture_background");
        f.needle = f.export_named<NeedleElement>("fixture_needle");
        f.text = f.export_named<StringElement>("fixture_string");
        f.icon = f.export_named<IconElement>("fixture_icon");
        f.scratch = f.export_named<std::uint32_t>("fixture_scratch");
        f.end = f.image.base() + f.image.size();
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(f.image.base() +
                                                         reinterpret_cast<IMAGE_DOS_HEADER*>(f.module)->e_lfanew);
        // code_end ends up at the end of the last executable section in header order, measured by
        // its VirtualSize, which is not rounded up to the section alignment.
        IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
        for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i)
            if (sections[i].Characteristics & IMAGE_SCN_MEM_EXECUTE)
                f.code_end = f.image.base() + sections[i].VirtualAddress + sections[i].Misc.VirtualSize;
        ASSERT_TRUE(f.linkage && f.header && f.needle && f.text && f.icon && f.scratch);
    }
    // Any Patches object has been destroyed by now, so its restores wrote into the still-loaded
    // image before it is freed.
    void TearDown() override { FreeLibrary(f.module); }

    // The host checks the module as patched in this process's memory.
    static host::Defects check(const char* path) {
        // A new host each time, so nothing that one check records carries into the next.
        host::PanelHost host;
        host.load_in_place(true);
        return host.check(path);
    }

    Fixture f;
};

// Puts each defect on its own line for failure messages, or says none.
std::string describe(const host::Defects& defects) {
    std::string text;
    for (const auto& defect : defects) text += "\n  " + defect.text();
    return text.empty() ? " (none)" : text;
}

TEST_F(ModuleCheck, TheUnpatchedModuleHasNoDefect) {
    auto defects = check(MODULE_FIXTURE_GAUGE);
    EXPECT_TRUE(defects.empty()) << describe(defects);
}

// One patch, and the single defect the check must report for it.
struct DefectCase {
    const char* name;
    std::function<void(Fixture&, Patches&)> patch;
    const char* record;  // nullptr: the patch must pass
    const char* field;
    const char* problem;  // part of the message
};

// Converts an address into the 32-bit pointer type of a record field.
template <typename T>
T at(std::uintptr_t address) {
    return reinterpret_cast<T>(address);
}

// The same fixture, run once for each DefectCase below.
class ModuleDefects : public ModuleCheck, public ::testing::WithParamInterface<DefectCase> {};

TEST_P(ModuleDefects, FoundAndNamed) {
    const DefectCase& c = GetParam();
    host::Defects defects;
    {
        // The patches live only in this block, so the module is restored before any assertion can
        // end the case.
        Patches patches;
        c.patch(f, patches);
        defects = check(MODULE_FIXTURE_GAUGE);
    }
    if (!c.record) {
        EXPECT_TRUE(defects.empty()) << c.name << describe(defects);
        return;
    }
    // Exactly one defect is allowed, so a patch that set off a second report fails here too.
    ASSERT_EQ(defects.size(), 1u) << c.name << describe(defects);
    EXPECT_EQ(defects[0].module, "fixture_gauge.gau");
    EXPECT_EQ(defects[0].record, c.record) << describe(defects);
    EXPECT_EQ(defects[0].field, c.field) << describe(defects);
    // The problem text need only contain the expected words, not equal them.
    EXPECT_NE(defects[0].problem.find(c.problem), std::string::npos)
        << "expected \"" << c.problem << "\" in" << describe(defects);
}

// Element numbers follow the tree walk: the background is #0, and its children are the needle #1,
// the string #2 and the icon #3. Limits are tried from both sides: a routine at code_end - 1
// passes while one at end fails, and 64 children pass while 65 fail. The unknown kind is reported
// as a plain element #1, with no record type to name.
const DefectCase defect_cases[] = {
    {"linkage_id", [](Fixture& f, Patches& p) { p.set(f.linkage->linkage_id, 0x14u); }, "Linkage", "linkage_id",
     "0x14 is not 0x13"},
    {"import_id", [](Fixture& f, Patches& p) { p.set(f.import_table[0].import_id, 0x10u); }, "ImportTable",
     "entry 0.import_id", "0x10 is not 0xF"},
    {"no_gauge", [](Fixture& f, Patches& p) { p.set(f.linkage->gauge_table[0], at<GaugeHeader*>(0)); }, "Linkage",
     "gauge_table", "names no GaugeHeader"},
    {"header_past_the_image", [](Fixture& f, Patches& p) { p.set(f.linkage->gauge_table[0], at<GaugeHeader*>(f.end)); },
     "Linkage", "gauge_table", "lies outside the module image"},
    {"header_version", [](Fixture& f, Patches& p) { p.set(f.header->header_version, 0x263u); }, "GaugeHeader",
     "header_version", "0x263 is not 0x262"},
    {"name_past_the_image", [](Fixture& f, Patches& p) { p.set(f.header->gauge_name, at<const char*>(f.end)); },
     "GaugeHeader", "gauge_name", "no readable name"},
    {"name_not_printable",
     [](Fixture& f, Patches& p) {
         // Writes nine bytes, the zero included. The 0x01 is a control character, so the name is
         // not printable.
         p.save(f.scratch, 16);
         std::memcpy(f.scratch, "bad\x01name", 9);
         p.set(f.header->gauge_name, at<const char*>(reinterpret_cast<std::uintptr_t>(f.scratch)));
     },
     "GaugeHeader", "gauge_name", "no readable name"},
    {"name_without_end",
     [](Fixture& f, Patches& p) {
         // Writes 300 bytes of 'A' with no zero among them, more than the 255 characters a name
         // may hold.
         p.save(f.scratch, 300);
         std::memset(f.scratch, 'A', 300);
         p.set(f.header->gauge_name, at<const char*>(reinterpret_cast<std::uintptr_t>(f.scratch)));
     },
     "GaugeHeader", "gauge_name", "at most 255 characters"},
    {"routine_one_byte_past_the_image",
     [](Fixture& f, Patches& p) { p.set(f.header->gauge_query, at<GaugeRoutine>(f.end)); }, "GaugeHeader",
     "gauge_query", "lies outside the module image"},
    {"routine_at_the_last_byte_of_the_code",
     [](Fixture& f, Patches& p) { p.set(f.header->gauge_query, at<GaugeRoutine>(f.code_end - 1)); }, nullptr, "", ""},
    {"routine_in_the_data",
     [](Fixture& f, Patches& p) { p.set(f.header->gauge_query, at<GaugeRoutine>(reinterpret_cast<std::uintptr_t>(f.scratch))); },
     "GaugeHeader", "gauge_query", "is not in the module's code"},
    {"callback_in_the_data",
     [](Fixture& f, Patches& p) { p.set(f.needle->value_callback, at<ValueCallback>(reinterpret_cast<std::uintptr_t>(f.scratch))); },
     "NeedleElement #1", "value_callback", "is not in the module's code"},
    {"element_not_writable",
     [](Fixture& f, Patches& p) {
         // The scratch area's elements, on pages of their own.
         ElementHeader** list = f.elements_in_scratch(1, p);
         // The page that holds the record becomes read-only. The list at scratch word 0 lies 4096
         // bytes earlier, on another page, and stays readable, so the walk reaches the record and
         // finds that it cannot be written.
         p.set(f.background->header.next_elements, list);
         p.protect(list[0], PAGE_READONLY);
     },
     "StaticImageElement #1", "element_kind", "cannot be written"},
    {"element_not_readable",
     [](Fixture& f, Patches& p) {
         // With no access at all, the record cannot even be read, so the defect names the pointer
         // that leads to it, the background's next_elements[0].
         ElementHeader** list = f.elements_in_scratch(1, p);
         p.set(f.background->header.next_elements, list);
         p.protect(list[0], PAGE_NOACCESS);
     },
     "StaticImageElement #0", "next_elements[0]", "cannot be read"},
    {"routine_null", [](Fixture& f, Patches& p) { p.set(f.header->gauge_kill, at<GaugeRoutine>(0)); }, "GaugeHeader",
     "gauge_kill", "is NULL"},
    {"element_list_past_the_image",
     [](Fixture& f, Patches& p) { p.set(f.header->element_list, at<ElementHeader**>(f.end)); }, "GaugeHeader",
     "element_list", "runs outside the module image"},
    {"element_list_empty",
     [](Fixture& f, Patches& p) { p.set(f.header->element_list, f.list_in_scratch(0, {}, p)); }, "GaugeHeader",
     "element_list", "holds no element"},
    {"element_past_the_image",
     [](Fixture& f, Patches& p) {
         // The address lies 8 bytes inside the image, but the record it names is longer and runs
         // past the end, so it counts as outside.
         p.set(f.background->header.next_elements, f.list_in_scratch(0, {f.end - 8}, p));
     },
     "StaticImageElement #0", "next_elements[0]", "lies outside the module image"},
    {"cycle",
     [](Fixture& f, Patches& p) {
         // The needle's only child is the root, which the walk has already entered, so the repeat
         // is reported at the needle rather than followed.
         p.set(f.needle->header.next_elements,
               f.list_in_scratch(0, {reinterpret_cast<std::uintptr_t>(f.background)}, p));
     },
     "NeedleElement #1", "next_elements[0]", "already in the tree"},
    {"children_at_the_limit",
     [](Fixture& f, Patches& p) { p.set(f.background->header.next_elements, f.elements_in_scratch(64, p)); },
     nullptr, "", ""},
    {"children_one_past_the_limit",
     [](Fixture& f, Patches& p) { p.set(f.background->header.next_elements, f.elements_in_scratch(65, p)); },
     "StaticImageElement #0", "next_elements", "no NULL terminator within 64 entries"},
    {"unknown_kind", [](Fixture& f, Patches& p) { p.set(f.needle->header.element_kind, 3u); }, "element #1",
     "element_kind", "3 is not a known element kind"},
    {"root_not_a_static_image", [](Fixture& f, Patches& p) { p.set(f.header->element_list, f.list_in_scratch(0, {reinterpret_cast<std::uintptr_t>(f.icon)}, p)); },
     "IconElement #0", "element_kind", "the root element is not a StaticImageElement"},
    {"foreign_header",
     [](Fixture& f, Patches& p) { p.set(f.needle->header.gauge_header, at<GaugeHeader*>(reinterpret_cast<std::uintptr_t>(f.scratch))); },
     "NeedleElement #1", "gauge_header", "is not the gauge's header"},
    {"failure_list_without_end",
     [](Fixture& f, Patches& p) {
         // Writes 66 records, all with key 1, so no key 0 occurs even past the 64 records the
         // check reads.
         auto* records = reinterpret_cast<FailureRecord*>(f.scratch);
         p.save(records, 66 * sizeof(FailureRecord));
         for (int i = 0; i < 66; ++i) records[i] = {1, 0, 0};
         p.set(f.needle->header.failure_list, records);
     },
     "NeedleElement #1", "failure_list", "no end record (key 0) within 64 records"},
    {"failure_list_past_the_image",
     [](Fixture& f, Patches& p) { p.set(f.needle->header.failure_list, at<FailureRecord*>(f.end - 4)); },
     "NeedleElement #1", "failure_list[0]", "lies outside the module image"},
    {"value_callback_past_the_image",
     [](Fixture& f, Patches& p) { p.set(f.needle->value_callback, at<ValueCallback>(f.end)); }, "NeedleElement #1",
     "value_callback", "lies outside the module image"},
    {"scale_count_zero", [](Fixture& f, Patches& p) { p.set(f.needle->scale_count, 0u); }, "NeedleElement #1",
     "scale_count", "0 is not within 1 to 64"},
    {"scale_past_the_image",
     [](Fixture& f, Patches& p) { p.set(f.needle->scale, at<NonlinearityPoint*>(f.end - 24)); }, "NeedleElement #1",
     "scale", "lies outside the module image"},
    {"scale_not_rising",
     [](Fixture& f, Patches& p) {
         // Both points have the value 5.0, so the values stay level instead of rising, and the
         // second point is the one reported.
         auto* points = reinterpret_cast<NonlinearityPoint*>(f.scratch);
         p.save(points, 2 * sizeof(NonlinearityPoint));
         points[0] = {0, 0, 5.0, 0.0};
         points[1] = {1, 1, 5.0, 0.0};
         p.set(f.needle->scale, points);
     },
     "NeedleElement #1", "scale[1].scale_value", "do not rise"},
    {"string_max_chars", [](Fixture& f, Patches& p) { p.set(f.text->max_chars, 1000u); }, "StringElement #2",
     "max_chars", "1000 is above 255"},
    {"string_font_without_end",
     [](Fixture& f, Patches& p) {
         // Fills the first 32 bytes of the record's font_name with 'A', leaving no zero within
         // them.
         p.save(f.text->font_name, 32);
         std::memset(f.text->font_name, 'A', 32);
     },
     "StringElement #2", "font_name", "no terminating zero"},
    {"string_callback_past_the_image",
     [](Fixture& f, Patches& p) { p.set(f.text->string_callback, at<StringCallback>(f.end)); }, "StringElement #2",
     "string_callback", "lies outside the module image"},
    {"icon_without_pictures", [](Fixture& f, Patches& p) { p.set(f.icon->picture_count, 0u); }, "IconElement #3",
     "picture_count", "0 is not within 1 to 256"},
    {"icon_picture_missing", [](Fixture& f, Patches& p) { p.set(f.icon->picture_count, 3u); }, "IconElement #3",
     "resource_id", "bitmap 0x2006 is not among the module's resources"},
    {"bitmap_missing", [](Fixture& f, Patches& p) { p.set(f.needle->header.resource_id, 0x2200u); },
     "NeedleElement #1", "resource_id", "bitmap 0x2200 is not among the module's resources"},
};

// Each case's name becomes its test name, so the names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Patched, ModuleDefects, ::testing::ValuesIn(defect_cases),
                         [](const ::testing::TestParamInfo<DefectCase>& info) { return info.param.name; });

TEST_F(ModuleCheck, FilesThatAreNotGaugeModules) {
    char folder[MAX_PATH];
    // GetTempPathA returns the folder with a trailing backslash, so file names are appended
    // directly.
    GetTempPathA(sizeof folder, folder);
    std::string truncated = std::string(folder) + "truncated.gau";
    {
        std::ifstream in(MODULE_FIXTURE_GAUGE, std::ios::binary);
        // Keeps only the first 600 bytes of the real module: a file that exists but is cut short.
        std::vector<char> bytes(600);
        in.read(bytes.data(), bytes.size());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is checked.
        std::ofstream(truncated, std::ios::binary).write(bytes.data(), bytes.size());
    }
    struct Case {
        std::string path;
        const char* record;
        const char* field;
        const char* problem;
    };
    // Each file gives one defect on the file itself or on its exports rather than on a record
    // inside a module.
    const Case cases[] = {
        {MODULE_FIXTURE_WITHOUT_LINKAGE, "exports", "ordinal 2", "Linkage is not exported"},
        {truncated, "file", "path", "Windows could not load it as a library"},
        {std::string(folder) + "no-such-module.gau", "file", "path", "no such file"},
    };
    for (const auto& c : cases) {
        auto defects = check(c.path.c_str());
        ASSERT_EQ(defects.size(), 1u) << c.path << describe(defects);
        EXPECT_EQ(defects[0].record, c.record) << c.path;
        EXPECT_EQ(defects[0].field, c.field) << c.path;
        EXPECT_NE(defects[0].problem.find(c.problem), std::string::npos) << c.path << describe(defects);
    }
    DeleteFileA(truncated.c_str());
}

TEST_F(ModuleCheck, LoadRefusesADefectiveModuleAndLeavesItAlone) {
    Patches patches;
    // Only the linkage id is wrong, which the check reports as Linkage.linkage_id.
    patches.set(f.linkage->linkage_id, 0x14u);
    host::PanelHost host;
    host.load_in_place(true);
    try {
        // load runs the same check and throws ModuleRejected carrying the defects instead of
        // returning them.
        host.load(MODULE_FIXTURE_GAUGE);
        FAIL() << "a module with a wrong linkage id was loaded";
    } catch (const host::ModuleRejected& rejected) {
        ASSERT_EQ(rejected.defects().size(), 1u);
        EXPECT_NE(std::string(rejected.what()).find("fixture_gauge.gau: Linkage.linkage_id"), std::string::npos)
            << rejected.what();
    }
    // Checked after the throw: the refusal has to come before the host writes its table into the
    // module.
    EXPECT_EQ(f.import_table[0].import_pointer, nullptr) << "the host gave its services to a module it refused";
}

}  // namespace
