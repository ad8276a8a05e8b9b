// Vantle2 through the host: its records word by word, its routines with the
// click's load and release in their places, and the switch's clicks, with
// the stand-in DirectSound recording every sound call.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "record_words.h"
#include "switch_on_stand_in.h"

namespace {

using sound_test::hex_address;
using sound_test::joined;
using sound_test::load_calls;
using sound_test::log_matches;
using sound_test::play_calls;
using test::ExpectedWords;
using test::record_matches;
using test::word_of;

// The key event every click inside the switch must send, always with a parameter of 0, as compared
// against host().key_events().back() in the click tests.
constexpr std::uint32_t toggle_event = 0x10173;

// Fixture for the switch module: the base class gives the loaded module, its gauge, the hooks, the
// click sound and the recorded sound calls, and each test installs the gauge itself when it needs
// it installed.
class Vantle2 : public sound_test::SwitchOnStandIn {
protected:
    // The gauge header and its root element are checked as records and also serve as the words the
    // host's services are expected to receive.
    GaugeHeader* header() { return gauge().header(); }
    ElementHeader* background() { return gauge().root(); }

    // A click in the middle of the switch; false when no area took it.
    bool click() { return host().click(gauge(), 10, 13); }

    // Expected calls for one click whose sound is loaded: the send_key_event service line, then
    // the play calls that play_calls gives for that buffer.
    std::vector<std::string> click_calls(const std::string& buffer) {
        return joined({{"service send_key_event"}, play_calls(buffer)});
    }
    // With no loaded click only the key event is sent, and no sound call appears.
    std::vector<std::string> silent_click_calls() { return {"service send_key_event"}; }

    // Expected calls for a kill: the click's buffer is released to a reference count of 0 before
    // the two services; an empty name means nothing was loaded, so no Release line is expected.
    std::vector<std::string> kill_calls(const std::string& released_buffer) {
        std::vector<std::string> lines;
        if (!released_buffer.empty()) lines.push_back("Release " + released_buffer + " -> 0");
        lines.push_back("service unregister_mouse_rects");
        lines.push_back("service kill_elements");
        return lines;
    }

    // What a silent install does: the device is made, the resource not used.
    std::vector<std::string> silent_install_prefix(int device) {
        // Only the device calls of the slot's load are kept, followed by the module-handle lookup
        // for the click file's name; the caller appends the resource calls up to the one that
        // fails.
        auto c = click_load(device);
        return joined({install_prefix(), sound_test::device_calls(c),
                       {"GetModuleHandleA name=" + click_sound.file_name + " -> " + hex_address(module().handle())}});
    }
};

// ---------------------------------------------------------------------------
// Records.
// ---------------------------------------------------------------------------
TEST_F(Vantle2, ExportsAndHeaderHoldTheirDeclaredWords) {
    // Checks the exported names and the gauge header against the name Vantle2, with the value 100
    // passed as expect_exports_and_header defines.
    expect_exports_and_header("Vantle2", 100);
}

// ExpectedWords(n) describes an n-byte record, and each .at(offset, value) pins the word at that
// byte offset for record_matches to compare.
TEST_F(Vantle2, ElementsHoldTheirDeclaredWords) {
    ElementHeader* root = background();
    EXPECT_TRUE(record_matches("switch_background", root,
                               ExpectedWords(80).at(4, 0x1000).at(32, header()).at(40, root->next_elements).at(48, 5)));
    // The background's 8-byte child list must hold the lever as its first word.
    EXPECT_TRUE(record_matches("background children", root->next_elements, ExpectedWords(8).at(0, lever())));
    EXPECT_TRUE(record_matches("switch_lever", lever(),
                               ExpectedWords(136).at(0, 4).at(4, 0x2000).at(32, header()).at(48, 7).at(112, 2)))
        << "token 0, value 0.0, no value callback";
}

TEST_F(Vantle2, MouseListIsOneAreaOverTheWholeSwitch) {
    // The mouse list is only checked after install, so the gauge is installed first.
    gauge().install(0);
    MouseRect* list = gauge().mouse_list();
    ASSERT_NE(list, nullptr);
    // Four 44-byte records are expected: group start, the single area, group end and list end,
    // with the kinds 1, 2, 3 and 0 checked below.
    ASSERT_EQ(gauge().mouse_records(), 4u);
    // The three bare records carry only their kind and 0xFFFFFFFF at offset 20.
    auto bare = [](std::uint32_t kind) { return ExpectedWords(44).at(0, kind).at(20, 0xFFFFFFFF); };
    EXPECT_TRUE(record_matches("group start", &list[0], bare(1)));
    // The handler must point into the module's own image before its word is compared with the
    // record.
    ASSERT_TRUE(module().image().contains(reinterpret_cast<void*>(list[1].handler)));
    // The area's width and height are 20 and 26, the switch's size, at offsets 12 and 16; the
    // points below probe its edges.
    EXPECT_TRUE(record_matches("area", &list[1],
                               ExpectedWords(44)
                                   .at(0, 2)
                                   .at(12, 20)
                                   .at(16, 26)
                                   .at(20, 5)
                                   .at(28, 0x20000000)
                                   .at(36, reinterpret_cast<void*>(list[1].handler))));
    EXPECT_TRUE(record_matches("group end", &list[2], bare(3)));
    EXPECT_TRUE(record_matches("list end", &list[3], bare(0)));

    struct Point {
        int x, y;
        bool inside;
    };
    // Worked cases: x from 0 to 19 and y from 0 to 25 are inside, so (19, 25) flips the lever
    // while (20, 0), (0, 26) and the negative points miss.
    const Point points[] = {{0, 0, true},    {19, 0, true},   {0, 25, true},  {19, 25, true}, {10, 13, true},
                            {20, 0, false},  {0, 26, false},  {-1, 5, false}, {5, -1, false}, {20, 26, false}};
    int flips = 0;
    for (const Point& p : points) {
        double before = lever_value();
        EXPECT_EQ(host().click(gauge(), p.x, p.y), p.inside) << "(" << p.x << ", " << p.y << ")";
        // A miss must also leave the lever's value as it was.
        EXPECT_EQ(lever_value() != before, p.inside) << "(" << p.x << ", " << p.y << ")";
        flips += p.inside;
    }
    // Five of the ten points are inside, so exactly five key events are expected.
    EXPECT_EQ(host().key_events().size(), static_cast<std::size_t>(flips)) << "one event per click inside";
}

// ---------------------------------------------------------------------------
// Routines.
// ---------------------------------------------------------------------------
TEST_F(Vantle2, InstallLoadsTheClickAfterTheStandardSteps) {
    // A distinctive word, so the install_elements arguments show it is passed through unchanged.
    const std::uint32_t host_value = 0x12345678;
    // Clearing the trace first leaves services() holding only what this install does.
    host().clear_trace();
    auto calls = calls_of([&] { gauge().install(host_value); });
    // The click is loaded into slot 1 after the standard install lines.
    EXPECT_TRUE(log_matches(joined({install_prefix(), load_calls(click_load(1))}), calls));

    MouseRect* list = gauge().mouse_list();
    // install_mouse_rects is expected to receive the background's first image slot plus 4 as its
    // third argument.
    std::uint32_t slot = reinterpret_cast<StaticImageElement*>(background())->image_slots[0];
    EXPECT_EQ(services(), (std::vector<host::TraceEntry>{
                              test::service("install_elements", {word_of(background()), host_value}),
                              test::service("install_mouse_rects", {word_of(list), word_of(header()), slot + 4}),
                              test::service("register_mouse_rects", {word_of(list), word_of(header())}),
                          }));
    // The hooks record what the module passed to the file-name and module-handle calls.
    EXPECT_EQ(hooks.file_name_module, module().handle()) << "the module's own instance handle";
    EXPECT_EQ(hooks.module_handle_name, click_sound.file_name);
    // Bytes 58 to 74 of the click file, 17 in all, must be the buffer's samples.
    EXPECT_EQ(stand_in().samples("buffer#1"), std::vector<std::uint8_t>(click_sound.bytes + 58, click_sound.bytes + 75))
        << "the click's 17 samples";
}

TEST_F(Vantle2, KillReleasesTheClickBeforeTheStandardSteps) {
    gauge().install(0);
    MouseRect* list = gauge().mouse_list();
    host().clear_trace();
    // The kill is traced alone, because the trace was cleared just before it.
    auto calls = calls_of([&] { gauge().kill(); });
    // The buffer is released first, then the mouse areas are unregistered and the elements killed.
    EXPECT_TRUE(log_matches(kill_calls("buffer#1"), calls));
    EXPECT_EQ(services(), (std::vector<host::TraceEntry>{
                              test::service("unregister_mouse_rects", {word_of(list), word_of(header())}),
                              test::service("kill_elements", {word_of(background())}),
                          }));
    // Kill leaves the device with its single reference.
    EXPECT_EQ(stand_in().object("device#1")->references, 1) << "device objects are never released";
}

TEST_F(Vantle2, OtherRoutinesOnlyForward) {
    gauge().install(7);
    // Each row names a routine, how to run it, the trace the host should record and the one
    // service line expected from the module.
    struct Step {
        const char* name;
        void (*run)(host::Gauge&);
        std::vector<host::TraceEntry> host_side;
        const char* service;
    };
    std::uint32_t root = word_of(background());
    // Every routine but generate passes only the root element; generate also passes its argument
    // through, here 9.
    const Step steps[] = {
        {"query", [](host::Gauge& g) { g.query(); }, {test::service("query_elements", {root})}, "query_elements"},
        {"initialize", [](host::Gauge& g) { g.initialize(); }, {test::service("initialize_elements", {root})},
         "initialize_elements"},
        {"update", [](host::Gauge& g) { g.update(); }, {test::service("update_elements", {root})}, "update_elements"},
        {"generate", [](host::Gauge& g) { g.generate(9); }, {test::service("generate_elements", {root, 9})},
         "generate_elements"},
        {"draw", [](host::Gauge& g) { g.draw(); }, {test::service("plot_elements", {root})}, "plot_elements"},
    };
    for (const Step& step : steps) {
        // The trace is cleared for each step so every comparison sees only that routine's calls.
        host().clear_trace();
        auto calls = calls_of([&] { step.run(gauge()); });
        EXPECT_TRUE(log_matches({std::string("service ") + step.service}, calls)) << step.name;
        EXPECT_EQ(services(), step.host_side) << step.name;
    }
    auto calls = calls_of([&] {
        module().module_start();
        module().module_stop();
    });
    // module_start and module_stop make no recorded call at all.
    EXPECT_TRUE(log_matches({}, calls)) << "module_start and module_stop";
}

// ---------------------------------------------------------------------------
// Clicks.
// ---------------------------------------------------------------------------
TEST_F(Vantle2, ClicksFlipTheLeverSendTheEventAndPlayTheClick) {
    gauge().install(0);
    // Before any click the lever shows bitmap 0x2000.
    EXPECT_EQ(shown_lever_bitmap(), 0x2000u) << "lever down when loaded";
    struct Click {
        double value;
        std::uint32_t bitmap;
    };
    // Each click flips the lever from its last state, so starting down the four clicks alternate
    // between 1.0 with bitmap 0x2003 and 0.0 with bitmap 0x2000.
    const Click clicks[] = {{1.0, 0x2003}, {0.0, 0x2000}, {1.0, 0x2003}, {0.0, 0x2000}};
    int n = 0;
    for (const Click& expected : clicks) {
        SCOPED_TRACE("click " + std::to_string(++n));
        host().clear_trace();
        // An ASSERT inside the lambda only returns from the lambda, but its failure still marks
        // the test.
        auto calls = calls_of([&] { ASSERT_TRUE(click()); });
        EXPECT_TRUE(log_matches(click_calls("buffer#1"), calls));
        // The lever value is compared as the 8-byte double in the lever's source record.
        EXPECT_TRUE(record_matches("lever value", &lever()->source.value, ExpectedWords(8).at_double(0, expected.value)));
        EXPECT_EQ(shown_lever_bitmap(), expected.bitmap);
        EXPECT_EQ(host().key_events().back(), (host::KeyEventRecord{toggle_event, 0}));
        // After clear_trace the first traced callback must be the mouse handler, and its detail
        // holds what it returned.
        auto handled = host().trace_of(host::TraceKind::callback);
        ASSERT_FALSE(handled.empty());
        EXPECT_EQ(handled.front().call, "mouse_handler");
        EXPECT_EQ(handled.front().detail, "1") << "the handler returns 1";
    }
    // One key event per click: four in all.
    EXPECT_EQ(host().key_events().size(), 4u);
}

TEST_F(Vantle2, AClickWhileTheClickSoundsStartsItAgain) {
    gauge().install(0);
    ASSERT_TRUE(click());
    // The buffer is moved on by 9, and advance reports true while it is still playing.
    ASSERT_TRUE(stand_in().advance("buffer#1", 9)) << "the click is still playing";
    auto calls = calls_of([&] { ASSERT_TRUE(click()); });
    // The second click gives the same calls as a first, so the buffer restarts rather than being
    // skipped or queued.
    EXPECT_TRUE(log_matches(click_calls("buffer#1"), calls)) << "rewound to 0 before Play";
    auto state = stand_in().object("buffer#1");
    // Position back at 0, playing, and not looping.
    EXPECT_EQ(state->position, 0u);
    EXPECT_TRUE(state->playing);
    EXPECT_FALSE(state->looping);
}

TEST_F(Vantle2, KillAndInstallAgainKeepTheLeverAndPlayFromANewSlot) {
    gauge().install(0);
    ASSERT_TRUE(click());
    gauge().kill();
    auto calls = calls_of([&] { gauge().install(0); });
    // The new install loads into slot 2, so the released slot 1 is not handed out again.
    EXPECT_TRUE(log_matches(joined({install_prefix(), load_calls(click_load(2))}), calls));
    // Kill and install keep the lever's value from the earlier click.
    EXPECT_EQ(lever_value(), 1.0);
    EXPECT_EQ(shown_lever_bitmap(), 0x2003u) << "still up";

    calls = calls_of([&] { ASSERT_TRUE(click()); });
    EXPECT_TRUE(log_matches(click_calls("buffer#2"), calls));
    EXPECT_EQ(shown_lever_bitmap(), 0x2000u);
    // The kill released buffer#1, and each device keeps its single reference.
    EXPECT_EQ(stand_in().object("buffer#1")->references, 0);
    EXPECT_EQ(stand_in().object("device#1")->references, 1);
    EXPECT_EQ(stand_in().object("device#2")->references, 1);
}

// The switch never depends on its sound: each way the click can be missing
// or unusable.
struct MissingClick {
    const char* name;
    int failing_step;  // 1 FindResourceA, 2 LoadResource, 3 LockResource, 4 the walk
};

// gtest prints a parameter row with this overload, so failure messages show the row's name rather
// than its bytes.
void PrintTo(const MissingClick& row, std::ostream* out) { *out << row.name; }

class Vantle2WithoutItsClick : public Vantle2, public ::testing::WithParamInterface<MissingClick> {};

TEST_P(Vantle2WithoutItsClick, FlipsAndSendsItsEventInSilence) {
    // A 12-byte image with RIFX instead of RIFF, so every resource call succeeds but the walk
    // refuses the image; 12 is the size SizeofResource reports below.
    const std::vector<std::uint8_t> not_riff = {'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
    int step = GetParam().failing_step;
    // For steps 1 to 3 exactly one hook fails; step 4 keeps every call working and swaps in the
    // image instead.
    hooks.find_fails = step == 1;
    hooks.load_fails = step == 2;
    hooks.lock_fails = step == 3;
    if (step == 4) {
        hooks.image = not_riff.data();
        hooks.image_size = static_cast<DWORD>(not_riff.size());
    }
    // Even a silent install makes device 1 and asks for the module handle.
    std::vector<std::string> expected = silent_install_prefix(1);
    std::string module_word = hex_address(module().handle()), resource = hex_address(click_sound.resource);
    // The resource calls are expected in order up to the failing one, which returns NULL, and
    // nothing after it.
    expected.push_back("FindResourceA module=" + module_word + " name=KLICK type=WAV -> " +
                       (step == 1 ? "NULL" : resource));
    if (step >= 2) expected.push_back("LoadResource module=" + module_word + " resource=" + resource +
                                      (step == 2 ? " -> NULL" : " -> *"));
    if (step >= 3) expected.push_back(std::string("LockResource loaded=* -> ") +
                                      (step == 3 ? "NULL" : hex_address(not_riff.data())));
    // Only step 4 reaches the size query, after the lock has returned the image.
    if (step == 4) expected.push_back("SizeofResource module=" + module_word + " resource=" + resource + " -> 12");
    EXPECT_TRUE(log_matches(expected, calls_of([&] { gauge().install(0); })));

    // Two clicks still flip the lever to 1.0 and then back to 0.0, sending the event with no sound
    // calls.
    for (double value : {1.0, 0.0}) {
        EXPECT_TRUE(log_matches(silent_click_calls(), calls_of([&] { ASSERT_TRUE(click()); })));
        EXPECT_EQ(lever_value(), value);
        EXPECT_EQ(host().key_events().back(), (host::KeyEventRecord{toggle_event, 0}));
    }
    // Kill releases nothing, and device 1 keeps its reference.
    EXPECT_TRUE(log_matches(kill_calls(""), calls_of([&] { gauge().kill(); })));
    EXPECT_EQ(stand_in().object("device#1")->references, 1);
}

// The name generator gives each row its name as the test-name suffix.
INSTANTIATE_TEST_SUITE_P(Rows, Vantle2WithoutItsClick,
                         ::testing::Values(MissingClick{"FindResourceA_gives_NULL", 1},
                                           MissingClick{"LoadResource_gives_NULL", 2},
                                           MissingClick{"LockResource_gives_NULL", 3},
                                           MissingClick{"the_resource_is_not_a_RIFF_image", 4}),
                         [](const ::testing::TestParamInfo<MissingClick>& info) { return std::string(info.param.name); });

// Released slots are not handed out again: 32 installs whose click loaded,
// then silence, while the switch goes on working.
TEST_F(Vantle2, ThirtyThreeInstallAndKillCycles) {
    // Cycle n expects buffer#n: cycles 1 to 32 load the click, cycle 33 finds no free slot.
    for (int cycle = 1; cycle <= 33; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        std::string buffer = "buffer#" + std::to_string(cycle);
        bool sounds = cycle <= 32;
        auto calls = calls_of([&] { gauge().install(0); });
        EXPECT_TRUE(log_matches(sounds ? joined({install_prefix(), load_calls(click_load(cycle))}) : install_prefix(),
                                calls));
        calls = calls_of([&] { ASSERT_TRUE(click()); });
        EXPECT_TRUE(log_matches(sounds ? click_calls(buffer) : silent_click_calls(), calls));
        // Every cycle has exactly one click, and kill and install keep the value, so the lever
        // ends odd cycles up and even cycles down.
        EXPECT_EQ(lever_value(), cycle % 2 ? 1.0 : 0.0);
        calls = calls_of([&] { gauge().kill(); });
        EXPECT_TRUE(log_matches(kill_calls(sounds ? buffer : ""), calls));
        // A fatal failure inside a lambda only leaves the lambda, so the loop stops here rather
        // than piling up errors over the remaining cycles.
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(host().key_events().size(), 33u);
    // No device is made for the 33rd install.
    EXPECT_FALSE(stand_in().object("device#33")) << "no device object once no slot is free";
}

// Installed twice before a kill (left open by the gauge's design): the later
// install's click is the one played and released; a second kill releases
// nothing more, rather than releasing the same buffer twice.
TEST_F(Vantle2, ASecondInstallBeforeAKillReleasesItsBufferOnce) {
    gauge().install(0);
    auto calls = calls_of([&] { gauge().install(0); });
    // The second install loads into slot 2 without releasing slot 1.
    EXPECT_TRUE(log_matches(joined({install_prefix(), load_calls(click_load(2))}), calls));
    calls = calls_of([&] { ASSERT_TRUE(click()); });
    EXPECT_TRUE(log_matches(click_calls("buffer#2"), calls));
    calls = calls_of([&] { gauge().kill(); });
    // The kill releases only the later install's buffer.
    EXPECT_TRUE(log_matches(kill_calls("buffer#2"), calls));
    gauge().install(0);
    calls = calls_of([&] {
        gauge().kill();
        gauge().kill();
    });
    // Install then two kills: the first kill releases buffer#3, the second runs only the two
    // services.
    EXPECT_TRUE(log_matches(joined({kill_calls("buffer#3"), kill_calls("")}), calls));
    // buffer#1 keeps its one reference because no kill ever released it.
    EXPECT_EQ(stand_in().object("buffer#1")->references, 1) << "the first install's buffer stays with its device";
    EXPECT_EQ(stand_in().object("buffer#2")->references, 0);
    EXPECT_EQ(stand_in().object("buffer#3")->references, 0);
}

// ---------------------------------------------------------------------------
// The DLL entry and the module's file name.
// ---------------------------------------------------------------------------
TEST_F(Vantle2, DllEntryStoresTheHandleItIsGivenForEveryReason) {
    // The entry point is found from the loaded image's headers: e_lfanew leads to the NT headers,
    // whose AddressOfEntryPoint is relative to the base.
    auto base = reinterpret_cast<const std::uint8_t*>(module().handle());
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    auto entry = reinterpret_cast<BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID)>(
        const_cast<std::uint8_t*>(base + nt->OptionalHeader.AddressOfEntryPoint));
    struct Call {
        DWORD reason;
        HMODULE handle;
    };
    // Three calls pass other modules' handles with the other three reasons; the last passes the
    // module's own handle with process attach.
    const Call calls[] = {
        {DLL_THREAD_ATTACH, GetModuleHandleA(nullptr)},
        {DLL_THREAD_DETACH, GetModuleHandleA("kernel32.dll")},
        {DLL_PROCESS_DETACH, GetModuleHandleA("dsound.dll")},
        {DLL_PROCESS_ATTACH, module().handle()},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE("reason " + std::to_string(call.reason));
        BOOL result = FALSE;
        // call_module makes the entry call inside the host's module call, and the ASSERT needs it
        // to report success.
        ASSERT_TRUE(host().call_module(module(), {host::CallKind::dll_entry}, [&] { result = entry(call.handle, call.reason, nullptr); }));
        EXPECT_EQ(result, TRUE);
        gauge().install(0);
        // Each install asks for the file of the handle the last entry call stored, whatever the
        // reason was.
        EXPECT_EQ(hooks.file_name_module, call.handle) << "the install asks for the file of the handle stored last";
        gauge().kill();
    }
    // Only the last install, with the module's own handle, loads the click, so buffer#1 holds its
    // 17 samples.
    EXPECT_EQ(stand_in().samples("buffer#1").size(), 17u) << "with its own handle back, the click loads";
}

// Windows XP cuts a name that does not fit short without its zero.
TEST_F(Vantle2, AModuleFileNameThatDoesNotFitIsStillTerminated) {
    // The hook fills the name's room without a terminating zero.
    hooks.unterminated_file_name = true;
    gauge().install(0);
    // The module still ends up with a terminated 254-character name, and the switch goes on
    // working below.
    EXPECT_EQ(hooks.module_handle_name, std::string(254, 'x'));
    ASSERT_TRUE(click());
    EXPECT_EQ(lever_value(), 1.0);
    gauge().kill();
}

// The same, with a file whose real path is longer than the name's room.
TEST_F(Vantle2, AModuleUnderALongPathIsASilentSwitch) {
    // The test executable's path is read so the long folder is made beside it.
    char here[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, here, sizeof here - 1);
    std::string folder = here;
    // Keeps the folder part of the executable's path and starts the new folder's name.
    folder = folder.substr(0, folder.rfind('\\')) + "\\long-path-";
    const std::size_t length = 258;
    // The full path must be exactly 258 characters, so the fill is what remains after the folder
    // and the file name.
    std::size_t fill = length - folder.size() - std::strlen("\\Vantle2.gau");
    // At least 20 characters must be left for the fill, or the path could not reach 258.
    ASSERT_LT(folder.size() + 20, length) << folder;
    folder += std::string(fill, 'n');
    CreateDirectoryA(folder.c_str(), nullptr);
    std::string path = folder + "\\Vantle2.gau";
    // The copy sits at a path longer than the 254 characters the name can keep.
    ASSERT_EQ(path.size(), length);
    // Copies the file the click is read from to the long path under the module's file name.
    ASSERT_TRUE(CopyFileA(click_sound.file_name.c_str(), path.c_str(), FALSE)) << GetLastError();

    // A second, separate module is loaded from the long path, with its own hooks.
    host::Module& distant = host().load(path);
    ASSERT_NE(distant.handle(), module().handle());
    sound_test::PlatformHooks distant_hooks;
    ASSERT_EQ(distant_hooks.attach(distant.handle()), 7);
    host::Gauge& distant_gauge = distant.gauge();
    distant_gauge.install(0);
    char full[MAX_PATH + 10] = {};
    GetModuleFileNameA(distant.handle(), full, sizeof full - 1);
    // The name the module passes on is the real path cut to 254 characters.
    EXPECT_EQ(distant_hooks.module_handle_name, std::string(full).substr(0, 254));
    ASSERT_TRUE(host().click(distant_gauge, 5, 5));
    // The click at 5,5 flips the lever, read through the root's first child as an IconElement, to
    // 1.0.
    EXPECT_EQ(reinterpret_cast<IconElement*>(distant_gauge.root()->next_elements[0])->source.value.number, 1.0);
    distant_gauge.kill();
}

}  // namespace
