// The host playing the simulator's part: its service table, guarded calls,
// element services, clicks, and what a module does before the host has
// given it the table.
#include <windows.h>

#include <optional>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "host_fixture.h"
#include "record_words.h"

namespace {

using test::word_of;

// Each case starts with the fixture module loaded through the host. The module exports the word
// its gauge_update reads to choose a misbehaviour, and SetUp keeps that word's address so a case
// can switch it. The child accessors depend on the order of the root's next_elements in the
// module: needle at 0, string at 1, icon at 2, then the NULL at 3.
class HostServices : public test::LoadedGauge {
protected:
    void SetUp() override {
        load(MODULE_FIXTURE_GAUGE);
        // GetProcAddress of a data export gives the variable's address inside the loaded image, so
        // a write through it changes what the module's next gauge_update does.
        behaviour_ = reinterpret_cast<std::uint32_t*>(GetProcAddress(module().handle(), "fixture_behaviour"));
        ASSERT_NE(behaviour_, nullptr);
    }
    // The behaviour goes back to 0 even when a case fails midway, so no later case inherits a
    // gauge_update that faults.
    void TearDown() override {
        *behaviour_ = 0;
        host().clear_errors();  // the cases that provoke errors check them themselves
    }
    ElementHeader* child(int i) { return gauge().root()->next_elements[i]; }
    NeedleElement* needle() { return reinterpret_cast<NeedleElement*>(child(0)); }
    StringElement* text() { return reinterpret_cast<StringElement*>(child(1)); }
    IconElement* icon() { return reinterpret_cast<IconElement*>(child(2)); }

    std::uint32_t* behaviour_ = nullptr;
};

// Every service index below panel_services_count must hold a routine, and the module's first
// import entry must point at the host's own table, which shows that the host filled it in at load.
TEST_F(HostServices, EveryIndexOfTheTableIsFilled) {
    for (std::uint32_t i = 0; i < panel_services_count; ++i)
        EXPECT_NE(host().services().entries[i], nullptr) << "index " << i;
    EXPECT_EQ(module().import_table()[0].import_pointer, &host().services());
}

// Module code that calls an index the host does not provide, or faults, is
// stopped and reported; the host and the gauge go on.
TEST_F(HostServices, AMisbehavingCallIsStoppedAndReported) {
    struct Case {
        std::uint32_t behaviour;
        const char* message;
    };
    // Behaviour 1 makes gauge_update call index 23, and behaviour 2 makes it read address 0. The
    // messages are prefixes, because the fault message goes on after the exception code.
    const Case cases[] = {
        {1, "fixture_gauge.gau: gauge_update called service index 23, which this host does not provide"},
        {2, "fixture_gauge.gau: gauge_update faulted (exception 0xC0000005"},
    };
    // One install serves every case, so each round also shows that the gauge is still usable after
    // the previous call was stopped.
    gauge().install(0);
    for (const auto& c : cases) {
        host().clear_errors();
        host().clear_trace();
        *behaviour_ = c.behaviour;
        gauge().update();
        ASSERT_EQ(host().errors().size(), 1u) << c.message;
        // rfind with a start of 0 can match only at position 0, so this checks that the error
        // begins with the expected text.
        EXPECT_EQ(host().errors()[0].rfind(c.message, 0), 0u) << host().errors()[0];
        // fixture_update reaches the standard update routine only after its misbehaviour. No
        // recorded service call therefore means that the guard cut the call off before it got
        // there, while a normal update records exactly one.
        EXPECT_TRUE(services().empty()) << "the stopped routine went on";

        *behaviour_ = 0;
        host().clear_errors();
        gauge().update();
        EXPECT_TRUE(host().errors().empty()) << errors_text();
        EXPECT_EQ(services().size(), 1u) << "the next call works";
    }
}

// A module that puts an exception frame of its own on the thread's chain
// (fs:[0]) and then faults: the guard takes the frame off with the stopped
// call, so that the chain never points into stack the host reuses, and the
// same fault again is stopped and reported again.
TEST_F(HostServices, AFaultInsideTheModulesOwnExceptionFrameLeavesTheChainAsItWas) {
    // Reads the head of the thread's exception chain from the TEB's ExceptionList, which is the
    // value at fs:[0] on 32-bit Windows.
    auto chain = [] { return reinterpret_cast<NT_TIB*>(NtCurrentTeb())->ExceptionList; };
    gauge().install(0);
    const auto before = chain();
    *behaviour_ = 3;
    // Behaviour 3 links a frame whose handler declines every exception and then reads address 0.
    // The second fault starts from whatever chain the first one left, and after each fault the
    // head must equal the one read after install.
    for (int fault = 1; fault <= 2; ++fault) {
        host().clear_errors();
        gauge().update();
        ASSERT_EQ(host().errors().size(), 1u) << "fault " << fault << ": " << errors_text();
        EXPECT_EQ(host().errors()[0].rfind("fixture_gauge.gau: gauge_update faulted (exception 0xC0000005", 0), 0u)
            << host().errors()[0];
        EXPECT_EQ(chain(), before) << "after fault " << fault << ", fs:[0] is " << chain() << ", expected " << before;
    }
    *behaviour_ = 0;
    // With behaviour back at 0, the same gauge updates without error after the two faults.
    host().clear_errors();
    gauge().update();
    EXPECT_TRUE(host().errors().empty()) << errors_text();
}

// What the host does for itself inside a module call, such as handing a
// trace line to a reader that is slow to take it, is not the module's time:
// the call limit of a gauge process must not blame the gauge for it.
TEST_F(HostServices, TheHostsOwnWorkInsideACallStopsTheCallsClock) {
    // The record is static, so it is reset by hand. Attaching it makes the host keep the call
    // depth and the outermost start time in it.
    static host::FlightRecord record;
    record = host::FlightRecord{};
    host::PanelHost::attach_flight_record(&record);
    constexpr DWORD wait_ms = 400;
    bool waited = false;
    // This starts engaged with 0 rather than empty, so the EXPECT_FALSE below passes only if
    // module_time really returned no value during the wait.
    std::optional<std::uint32_t> clock_while_waiting = 0;
    host().set_trace_listener([&](const host::TraceEntry&) {
        // Only the first trace line that arrives while a module call is open (depth above 0)
        // waits, so exactly one 400 ms pause happens inside the module's call.
        if (waited || record.depth == 0) return;
        waited = true;
        Sleep(wait_ms);
        clock_while_waiting = host::module_time(record, GetTickCount());
    });
    gauge().install(0);
    gauge().update();
    // Counts the ticks since the start the record holds for the outermost call. Had the 400 ms
    // pause been counted as the module's time, this would be at least 400, while the bound is 200.
    DWORD since_start = GetTickCount() - record.outermost.started;
    // The listener and the record are detached before any assertion, so an ASSERT that returns
    // early cannot leave the host writing to them.
    host().set_trace_listener(nullptr);
    host::PanelHost::attach_flight_record(nullptr);

    ASSERT_TRUE(waited) << "no trace line came inside a module call";
    EXPECT_FALSE(clock_while_waiting) << "the call's clock ran while the host worked: " << *clock_while_waiting << " ms";
    EXPECT_LT(since_start, wait_ms / 2) << "the last call's clock counted the host's " << wait_ms << " ms";
}

// The parent reads the clock, then the record, while the gauge process
// writes it: a call that starts in between starts after the time read.
TEST(ModuleTime, ACallThatStartedAfterTheClockWasReadHasRunForNoTime) {
    struct Case {
        const char* name;
        std::int32_t started_after_now;  // ms
        std::optional<std::uint32_t> expected;
    };
    // For -3000, started is 0x10 minus 3000, which wraps below zero, yet now minus started in
    // unsigned arithmetic is exactly 3000. For +5 the same subtraction wraps to 0xFFFFFFFB, and
    // module_time must give 0 for it, not a run of about 49 days.
    const Case cases[] = {
        {"started 3 s before", -3000, 3000u},
        {"started as the clock was read", 0, 0u},
        {"started 1 ms after", 1, 0u},
        {"started 5 ms after", 5, 0u},
    };
    for (const auto& c : cases) {
        host::FlightRecord record{};
        const std::uint32_t now = 0x00000010;  // near a wrap of the tick count, too
        // Depth 1 marks one module call as open, whose start is outermost.started.
        record.depth = 1;
        record.outermost.started = now + static_cast<std::uint32_t>(c.started_after_now);
        EXPECT_EQ(host::module_time(record, now), c.expected) << c.name;
    }
}

TEST_F(HostServices, InstallLoadsTheBitmapsAndTheTextBuffer) {
    // Install loads each element's bitmaps and puts the background's picture word into its first
    // image slot. The needle's picture is 143 wide, the icon gets two pictures to match its
    // picture_count, and the string gets an empty text buffer.
    gauge().install(7);
    const auto& background = gauge().element(gauge().root());
    ASSERT_EQ(background.pictures.size(), 1u);
    EXPECT_EQ(background.pictures[0]->width, 20);
    EXPECT_EQ(background.pictures[0]->height, 26);
    EXPECT_EQ(reinterpret_cast<StaticImageElement*>(gauge().root())->image_slots[0],
              word_of(background.pictures[0].get()));
    EXPECT_EQ(gauge().element(needle()).pictures.at(0)->width, 143);
    EXPECT_EQ(gauge().element(icon()).pictures.size(), 2u);
    ASSERT_NE(text()->text, nullptr);
    EXPECT_EQ(text()->text[0], '\0');

    // Kill undoes install in the records: the slot word returns to 0 and the text pointer to NULL.
    gauge().kill();
    EXPECT_EQ(reinterpret_cast<StaticImageElement*>(gauge().root())->image_slots[0], 0u);
    EXPECT_EQ(text()->text, nullptr);
}

TEST_F(HostServices, VariablesReachElementsInTheirTokensForm) {
    gauge().install(0);
    // Token 0x3D is the source of both the needle and the string's first entry. The string's
    // source callback passes the variable's number through unchanged, so both elements see 7.25.
    host().variables().set_number(0x3D, 7.25);
    host().variables().set_word(0x10, 0xFFFFFFFF);
    gauge().update();
    EXPECT_EQ(needle()->source.value.number, 7.25);
    EXPECT_EQ(gauge().element(needle()).value, 7.25);
    EXPECT_EQ(gauge().element(text()).value, 7.25) << "the first source, through its callback";

    // The value's 8 bytes are filled with 0xAB first, so the expected words show what refresh
    // wrote: the token at offset 0, the word 0xFFFFFFFF at offset 12, and offsets 20 to 27 left as
    // they were.
    ModuleVar word_var{.token = 0x10};
    std::memset(&word_var.value, 0xAB, 8);
    host().variables().refresh(word_var);
    EXPECT_TRUE(test::record_matches("word ModuleVar", &word_var,
                                     test::ExpectedWords(28).at(0, 0x10).at(12, 0xFFFFFFFF).at(20, 0xABABABAB).at(24, 0xABABABAB)));
}

TEST_F(HostServices, IconShowsThePictureItsOwnValueSelectsClamped) {
    gauge().install(0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        int picture;
    };
    // The icon has two pictures and token 0, so the test writes its value directly. Fractions
    // truncate (1.9 gives 1), values past the last picture clamp to 1, and negative values and NaN
    // give 0.
    const Case cases[] = {{0.0, 0}, {1.0, 1}, {1.9, 1}, {5.0, 1}, {-3.0, 0}, {nan, 0}};
    for (const auto& c : cases) {
        icon()->source.value.number = c.value;
        gauge().update();
        EXPECT_EQ(gauge().element(icon()).picture, c.picture) << c.value;
        // memcmp is used rather than == so that the NaN case compares too: update must leave the
        // bytes as the test wrote them.
        EXPECT_EQ(std::memcmp(&icon()->source.value.number, &c.value, 8), 0) << "a token-0 value is the gauge's own";
    }
}

TEST_F(HostServices, TheHideBitHidesAnElementAtPlot) {
    gauge().install(0);
    // Only the needle is hidden. The icon, a sibling under the same root, still shows, and
    // clearing the bit shows the needle again at the next draw.
    needle()->header.image_flags |= image_flag_hidden;
    gauge().draw();
    EXPECT_FALSE(gauge().element(needle()).shown);
    EXPECT_TRUE(gauge().element(icon()).shown);
    needle()->header.image_flags &= ~image_flag_hidden;
    gauge().draw();
    EXPECT_TRUE(gauge().element(needle()).shown);
}

TEST_F(HostServices, ClicksReachTheAreaThatHoldsThePoint) {
    gauge().install(0);
    struct Case {
        int x, y;
        bool taken;
        bool handler;
        bool key_event;
    };
    // The first area spans x 0 to 9 and y 0 to 25 and has a handler, while the second spans x 10
    // to 19 and sends event 0x10136. (9,25) is the last point of the first area, while (20,0),
    // (5,26) and (-1,5) lie just outside both.
    const Case cases[] = {
        {0, 0, true, true, false},    {9, 25, true, true, false},   {10, 0, true, false, true},
        {19, 25, true, false, true},  {20, 0, false, false, false}, {5, 26, false, false, false},
        {-1, 5, false, false, false},
    };
    for (const auto& c : cases) {
        host().clear_trace();
        host().simulation().clear();
        EXPECT_EQ(host().click(gauge(), c.x, c.y), c.taken) << c.x << "," << c.y;
        EXPECT_EQ(host().trace_of(host::TraceKind::callback).size(), c.handler ? 1u : 0u) << c.x << "," << c.y;
        EXPECT_EQ(host().key_events().size(), c.key_event ? 1u : 0u) << c.x << "," << c.y;
        if (c.key_event) EXPECT_EQ(host().key_events()[0], (host::KeyEventRecord{0x10136, 0}));
    }
    gauge().kill();
    // After kill the list is no longer registered, so even a point inside the handler's area is
    // not taken.
    EXPECT_FALSE(host().click(gauge(), 0, 0)) << "an unregistered list takes no click";
}

// A mouse list that does not hold together is refused at install, and no
// area of it takes a click.
TEST_F(HostServices, ADefectiveMouseListIsRefusedAtInstall) {
    // This is the module's own mouse list, patched in place: each case changes one record's kind
    // and puts it back.
    auto* rects = reinterpret_cast<MouseRect*>(GetProcAddress(module().handle(), "fixture_mouse_rects"));
    struct Case {
        int index;
        std::uint32_t kind;
        const char* message;
    };
    // Record 3 is the group end. As kind 7 it is unknown, and as an area it leaves the group open,
    // which the check notices at record 4, the list end. Record 0 is the group start, and as a
    // group end it closes nothing.
    const Case cases[] = {
        {3, 7, "fixture_gauge.gau: MouseRect #3.rect_kind: 7 is not a known record kind"},
        {3, mouse_area, "fixture_gauge.gau: MouseRect #4.rect_kind: the list ends inside an open group"},
        {0, mouse_group_end, "fixture_gauge.gau: MouseRect #0.rect_kind: group end without a group start"},
    };
    for (const auto& c : cases) {
        std::uint32_t kept = rects[c.index].rect_kind;
        rects[c.index].rect_kind = c.kind;
        host().clear_errors();
        gauge().install(0);
        // The kind is restored right after install and before the assertions, so a failed check
        // cannot leave the list broken for the next case.
        rects[c.index].rect_kind = kept;
        bool found = false;
        // Install may report several errors, and the case passes when any one of them is exactly
        // the expected text.
        for (const auto& error : host().errors()) found = found || error == c.message;
        EXPECT_TRUE(found) << "expected: " << c.message << "\nseen:\n" << errors_text();
        // (0,0) lies in the handler's area of an intact list, so a taken click here would mean
        // that part of the refused list was registered.
        EXPECT_FALSE(host().click(gauge(), 0, 0));
        gauge().kill();
    }
}

// Loaded with LoadLibrary alone, the module never has its import table filled. Ordinal 1 is the
// import table and ordinal 2 the linkage. Each routine is called once in turn. Afterwards the
// background's slot must hold no picture and the import pointer must still be NULL.
TEST(ModuleWithoutHost, RoutinesDoNothingWhileImportTableIsEmpty) {
    for (const char* path : {MODULE_FIXTURE_GAUGE, MODULE_AIRSPEED_GAUGE}) {
        SCOPED_TRACE(path);
        HMODULE module = LoadLibraryA(path);
        ASSERT_NE(module, nullptr);
        auto* imports = reinterpret_cast<ImportEntry*>(GetProcAddress(module, MAKEINTRESOURCEA(1)));
        auto* linkage = reinterpret_cast<ModuleLinkage*>(GetProcAddress(module, MAKEINTRESOURCEA(2)));
        ASSERT_TRUE(imports && linkage);
        ASSERT_EQ(imports[0].import_pointer, nullptr);
        GaugeHeader* header = linkage->gauge_table[0];
        auto* background = reinterpret_cast<StaticImageElement*>(header->element_list[0]);
        linkage->module_start();
        header->gauge_install(0x1234);
        header->gauge_initialize();
        header->gauge_update();
        header->gauge_generate(1);
        header->gauge_draw();
        header->gauge_query();
        header->gauge_kill();
        linkage->module_stop();
        EXPECT_EQ(background->image_slots[0], 0u);
        EXPECT_EQ(imports[0].import_pointer, nullptr);
        FreeLibrary(module);
    }
}

// The library entry accepts every load and every other reason Windows gives.
TEST(ModuleWithoutHost, DllEntryReturnsTrueForEveryReason) {
    for (const char* path : {MODULE_FIXTURE_GAUGE, MODULE_AIRSPEED_GAUGE, MODULE_RADTEMP_GAUGE}) {
        HMODULE module = LoadLibraryA(path);
        ASSERT_NE(module, nullptr) << path;
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(module);
        // The entry point comes from the PE headers: e_lfanew leads to the NT headers, whose
        // AddressOfEntryPoint is relative to the module base.
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(reinterpret_cast<char*>(module) + dos->e_lfanew);
        auto entry = reinterpret_cast<BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID)>(
            reinterpret_cast<char*>(module) + nt->OptionalHeader.AddressOfEntryPoint);
        // Each reason, including the value 7 besides the three named ones, must return TRUE.
        for (DWORD reason : {DWORD{DLL_PROCESS_ATTACH}, DWORD{DLL_THREAD_ATTACH}, DWORD{DLL_THREAD_DETACH}, DWORD{7}})
            EXPECT_EQ(entry(module, reason, nullptr), TRUE) << path << " reason " << reason;
        FreeLibrary(module);
    }
}

}  // namespace
