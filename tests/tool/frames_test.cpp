// Pictures kept between frames: a gauge's picture and the panel's, brought up
// to date frame after frame, are the same as pictures drawn whole, and the
// rectangles said to have changed hold every pixel that did.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gauges_folder.h"
#include "canvas.h"
#include "panel.h"
#include "panel_file.h"
#include "panel_host.h"
#include "renderer.h"

namespace {

// Calls GdiFlush first so that any GDI drawing still batched reaches the pixels before they are
// copied; the copy is row-major, width times height words.
std::vector<std::uint32_t> pixels_of(const host::Canvas& canvas) {
    GdiFlush();
    return {canvas.pixels(), canvas.pixels() + static_cast<std::size_t>(canvas.width()) * canvas.height()};
}

// The pixels that differ between two pictures and lie in none of the
// rectangles.
int changed_outside(const std::vector<std::uint32_t>& before, const host::Canvas& after,
                    const std::vector<host::Rect>& rects) {
    // Counts pixels, not rectangles: each pixel whose value differs from `before` and lies in no
    // rectangle adds one, so 0 means every change was reported.
    std::vector<std::uint32_t> now = pixels_of(after);
    int outside = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            // Row-major index, matching the layout `pixels_of` copies, so `before` must come from
            // a canvas of the same size.
            std::size_t at = static_cast<std::size_t>(y) * after.width() + x;
            if (before[at] == now[at]) continue;
            bool inside = false;
            // A pixel counts as inside if any one rectangle contains it; rectangles may overlap
            // without harm.
            for (const auto& rect : rects) inside = inside || rect.contains(x, y);
            if (!inside) ++outside;
        }
    return outside;
}

// One frame's variables: every needle, digit and the lamp anew (all
// changing), tiny needle steps, or nothing at all (idle).
enum class Step { all_changing, nudge, idle };

// Idle sets nothing, so values from the previous frame stay in the store and the gauge should see
// no change.
void set_frame(host::VariableStore& variables, Step step, int frame) {
    if (step == Step::idle) return;
    if (step == Step::nudge) {
        // Nudge steps differ from frame to frame by 0.001 and 0.01, small enough to test that tiny
        // moves are still reported.
        variables.set_number(0x3D, 100.0 + frame * 0.001);
        variables.set_number(0x92, 600.0 + frame * 0.01);
        return;
    }
    // `nibble(offset, place)` puts decimal digit (digit + offset) mod 10 into the 4-bit field
    // `place`; e.g. frame 13 gives digit 3, and nibble(3, 1) is 6 << 4 = 0x60.
    unsigned digit = static_cast<unsigned>(frame) % 10;
    auto nibble = [&](unsigned offset, unsigned place) { return ((digit + offset) % 10) << (4 * place); };
    // Spans -10 to 249 in steps of 37 mod 260; frame 1 gives 27, frame 7 gives 249.
    variables.set_number(0x3D, (frame * 37) % 260 - 10.0);
    // Spans -500 to 1299; frame 1 gives 53 - 500 = -447.
    variables.set_number(0x92, (frame * 53) % 1800 - 500.0);
    variables.set_word(0x10, nibble(0, 2) | nibble(3, 1) | nibble(7, 0));
    // Bit 8 flips with the frame's parity while the low nibble carries a digit.
    variables.set_word(0x12, (static_cast<unsigned>(frame) & 1) << 8 | nibble(5, 0));
    variables.set_word(0x17, nibble(1, 3) | nibble(2, 2) | nibble(4, 1) | nibble(6, 0));
    variables.set_number(0x15, frame & 1);
}

// Twelve steps mixing the three kinds, with idle frames right after changing ones; the gauge test
// plays it three times (36 frames), the panel test once.
const std::vector<Step> script = {Step::all_changing, Step::idle,  Step::all_changing, Step::all_changing,
                                  Step::nudge,        Step::nudge, Step::idle,         Step::all_changing,
                                  Step::nudge,        Step::idle,  Step::all_changing, Step::all_changing};

struct GaugeCase {
    const char* name;
    const char* module;
};

// A gauge of a module, started, with the picture the host keeps of it.
struct KeptGauge {
    // Members are initialised in declaration order, which this order relies on: host before the
    // gauge it loads, size from `start` before `kept` is sized by it.
    host::PanelHost host;
    host::Gauge& gauge;
    host::GaugeSize size;
    host::Canvas kept;
    host::GaugePicture picture;

    explicit KeptGauge(const char* module)
        : gauge(host.load(module).gauge()), size(start(gauge)), kept(size.width, size.height) {}

    // Starts the module, installs and initialises the gauge in that order, then asks its size; the
    // string-box test starts gauges the same way.
    static host::GaugeSize start(host::Gauge& gauge) {
        gauge.module().module_start();
        gauge.install(0);
        gauge.initialize();
        return host::gauge_size(gauge);
    }

    // One cycle, and the kept picture brought up to date. Returns the kept
    // pixels as they were before; `whole` is the same frame drawn whole.
    std::vector<std::uint32_t> cycle(std::vector<std::uint32_t>& whole) {
        // Update, generate and draw run before either picture is made, so the kept picture and the
        // whole one show the same frame.
        gauge.update();
        gauge.generate(0);
        gauge.draw();
        // Taken before `picture.draw` so callers can compare the kept pixels before and after the
        // update.
        std::vector<std::uint32_t> before = pixels_of(kept);
        picture.draw(gauge, kept);
        // A fresh canvas drawn whole, the reference the kept picture must equal.
        host::Canvas drawn(size.width, size.height);
        host::render_gauge(gauge, drawn);
        whole = pixels_of(drawn);
        return before;
    }
};

class KeptGaugePicture : public ::testing::TestWithParam<GaugeCase> {};

TEST_P(KeptGaugePicture, IsTheWholeDrawingAndSaysWhereItChanged) {
    KeptGauge kept_gauge(GetParam().module);
    // References into `kept_gauge`, so the loop works on the very members `cycle` uses.
    auto& [host, gauge, size, kept, picture] = kept_gauge;
    int frame = 0, changed_frames = 0;
    for (int round = 0; round < 3; ++round) {
        for (Step step : script) {
            ++frame;
            set_frame(host.variables(), step, frame);
            // The switch is clicked every third frame at (5, 5); no idle frame in the script falls
            // on a multiple of 3.
            if (std::string(GetParam().name) == "switch" && frame % 3 == 0) host.click(gauge, 5, 5);
            std::vector<std::uint32_t> whole;
            std::vector<std::uint32_t> before = kept_gauge.cycle(whole);
            ASSERT_TRUE(pixels_of(kept) == whole) << GetParam().name << ", frame " << frame;
            // The first frame must report exactly one rectangle, the whole canvas, and skips the
            // later checks.
            if (frame == 1) {
                ASSERT_EQ(picture.changed().size(), 1u);
                EXPECT_EQ(picture.changed()[0], kept.bounds()) << "the first draw is whole";
                continue;
            }
            EXPECT_EQ(changed_outside(before, kept, picture.changed()), 0) << GetParam().name << ", frame " << frame;
            // An idle frame must report nothing and leave every kept pixel as it was.
            if (step == Step::idle) {
                EXPECT_TRUE(picture.changed().empty()) << GetParam().name << ": idle frame " << frame;
                EXPECT_TRUE(pixels_of(kept) == before);
            }
            changed_frames += !picture.changed().empty();
            // A rectangle unchanged by intersecting with the bounds lies wholly inside the canvas.
            for (const auto& rect : picture.changed()) EXPECT_EQ(rect.intersect(kept.bounds()), rect);
        }
    }
    // The switch is left out of the count of frames that changed.
    if (std::string(GetParam().name) != "switch") {
        EXPECT_GT(changed_frames, 10) << "the frames changed the gauge";
    }
    // After kill, drawing the kept picture once more must clear it to a blank canvas of the same
    // size.
    gauge.kill();
    // Killed, nothing of it shows.
    picture.draw(gauge, kept);
    host::Canvas blank(size.width, size.height);
    EXPECT_TRUE(pixels_of(kept) == pixels_of(blank));
    // Errors the host recorded while running become test failures.
    for (const auto& error : host.errors()) ADD_FAILURE() << error;
}

INSTANTIATE_TEST_SUITE_P(RealGauges, KeptGaugePicture,
                         ::testing::Values(GaugeCase{"airspeed", MODULE_AIRSPEED_GAUGE},
                                           GaugeCase{"radtemp", MODULE_RADTEMP_GAUGE},
                                           GaugeCase{"adf", MODULE_ADF_GAUGE}, GaugeCase{"com", MODULE_COM_GAUGE},
                                           GaugeCase{"switch", MODULE_SWITCH_GAUGE}),
                         [](const auto& info) { return std::string(info.param.name); });

// A gauge that moves its own elements or changes their colours or font
// between frames is drawn anew where they were and where they are.
TEST(KeptGaugePicture, FollowsElementsThatMoveOrChangeColourOrFormat) {
    // Sets only the start value; the checks below come from changes made straight to element
    // records between cycles.
    KeptGauge kept_gauge(MODULE_COM_GAUGE);
    auto& [host, gauge, size, kept, picture] = kept_gauge;
    host.variables().set_word(0x17, 0x2270);
    StringElement* window = nullptr;
    ElementHeader* knob = nullptr;
    // Keeps the first string element and the first icon found; the pointers are into the gauge's
    // own records, so writes through them change what it draws.
    for (const auto& state : gauge.elements()) {
        if (state.kind == element_string && !window) window = reinterpret_cast<StringElement*>(state.record);
        if (state.kind == element_icon && !knob) knob = state.record;
    }
    ASSERT_TRUE(window && knob);
    // Copies kept so the last two changes can restore both records.
    const StringElement saved_window = *window;
    const ElementHeader saved_knob = *knob;
    // Changes add up: each one applies on top of those before it until the two restores, and one
    // cycle follows each.
    const std::vector<std::function<void()>> changes = {
        [&] { window->text_colour = 0x0000FF; },
        [&] { window->background_colour = 0x00FF00; },
        [&] { window->header.position_x += 7; },
        [&] { window->box_height -= 4; },
        [&] { window->font_weight = window->font_weight == 700 ? 400 : 700; },
        [&] { window->text_format |= DT_NOCLIP; },
        [&] { knob->position_y -= 9; },
        [&] { knob->origin_x += 3; },
        [&] { knob->image_flags |= image_flag_hidden; },
        [&] { *window = saved_window; },
        [&] { *knob = saved_knob; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        changes[i]();
        std::vector<std::uint32_t> whole;
        std::vector<std::uint32_t> before = kept_gauge.cycle(whole);
        EXPECT_TRUE(pixels_of(kept) == whole) << "change " << i;
        // Change 0 comes with the first cycle, which draws whole, so only later changes are
        // checked for reported rectangles.
        if (i > 0) {
            EXPECT_FALSE(picture.changed().empty()) << "change " << i;
            EXPECT_EQ(changed_outside(before, kept, picture.changed()), 0) << "change " << i;
        }
    }
    gauge.kill();
    for (const auto& error : host.errors()) ADD_FAILURE() << error;
}

// A window's box, drawn once and kept, is what GDI draws into the picture
// itself (as it does where the text may leave its box), for every digit.
TEST(StringBoxes, KeptBoxesAreWhatGdiDrawsInPlace) {
    // Both modules are looped over their string elements, which the three words below fill.
    for (const char* module : {MODULE_ADF_GAUGE, MODULE_COM_GAUGE}) {
        host::PanelHost host;
        host::Gauge& gauge = host.load(module).gauge();
        gauge.module().module_start();
        gauge.install(0);
        gauge.initialize();
        host::GaugeSize size = host::gauge_size(gauge);
        int compared = 0;
        // Digits 0 to 10 repeated in all four nibbles; 3 gives 0x3333 and 10 gives 0xAAAA.
        for (std::uint32_t digit = 0; digit < 11; ++digit) {
            std::uint32_t word = digit * 0x1111;  // 11: a nibble without a digit, shown blank
            host.variables().set_word(0x10, word);
            host.variables().set_word(0x12, word);
            host.variables().set_word(0x17, word);
            gauge.update();
            gauge.generate(0);
            gauge.draw();
            for (const auto& state : gauge.elements()) {
                if (state.kind != element_string) continue;
                auto& text = *reinterpret_cast<StringElement*>(state.record);
                // Both canvases start from the same fill so any difference in background drawing
                // shows.
                host::Canvas kept(size.width, size.height, 0x123456), in_place(size.width, size.height, 0x123456);
                host::render_element(gauge, state, kept);
                std::uint32_t format = text.text_format;
                // DT_NOCLIP makes DrawText draw without clipping to the box; the format is
                // restored at once so later elements and digits see the gauge's own format.
                text.text_format |= DT_NOCLIP;
                host::render_element(gauge, state, in_place);
                text.text_format = format;
                EXPECT_TRUE(pixels_of(kept) == pixels_of(in_place))
                    << module << ": window at x " << text.header.position_x << " showing \"" << state.text << "\"";
                ++compared;
            }
        }
        // Guards that string elements were actually found and compared across the eleven values.
        EXPECT_GT(compared, 40);
        gauge.kill();
        for (const auto& error : host.errors()) ADD_FAILURE() << error;
    }
}

// The panel's gauges folder: the modules are built in folders of their own.
std::filesystem::path gauges_folder() { return test::five_gauges_folder("frames_test_gauges"); }

struct PanelCase {
    const char* name;
    const char* text;
};

class KeptPanelPicture : public ::testing::TestWithParam<PanelCase> {};

TEST_P(KeptPanelPicture, IsTheWholeDrawingAndSaysWhereItChanged) {
    // The text is parsed as a panel file, and only its first window is loaded, with gauges from
    // the built folder.
    host::PanelFile file = host::parse_panel_file(GetParam().text, "test.cfg");
    host::PanelHost host;
    host::Panel panel(host);
    panel.load(file, file.windows.front(), gauges_folder());
    panel.start();
    host::Canvas kept(panel.width(), panel.height());
    int frame = 0;
    for (Step step : script) {
        ++frame;
        set_frame(host.variables(), step, frame);
        // Every fourth frame clicks 3 pixels in from the last placed gauge's corner; such frames
        // are excluded from the idle check below.
        if (frame % 4 == 0) panel.click(panel.gauges().back().x + 3, panel.gauges().back().y + 3);
        panel.cycle();
        // Captured before `draw_changes` so pixels changed outside the reported rectangles can be
        // counted.
        std::vector<std::uint32_t> before = pixels_of(kept);
        panel.draw_changes(kept);
        host::Canvas whole(panel.width(), panel.height());
        panel.compose(whole);
        ASSERT_TRUE(pixels_of(kept) == pixels_of(whole)) << GetParam().name << ", frame " << frame;
        if (frame == 1) {
            // The first frame must report one rectangle covering the whole panel.
            EXPECT_EQ(panel.changed(), std::vector<host::Rect>{kept.bounds()}) << "the first draw is whole";
            continue;
        }
        EXPECT_EQ(changed_outside(before, kept, panel.changed()), 0) << GetParam().name << ", frame " << frame;
        if (step == Step::idle && frame % 4 != 0) {
            EXPECT_TRUE(panel.changed().empty()) << "idle frame " << frame;
        }
        if (step == Step::all_changing) {
            // A frame changing every gauge must report at least three rectangles.
            EXPECT_GE(panel.changed().size(), 3u) << "frame " << frame;
        }
    }
    // The gauges' own pictures, each drawn whole, make the same panel.
    for (auto& placed : panel.gauges()) {
        // Resetting each gauge's kept picture makes `draw_gauge` draw it whole, so the composed
        // panel checks the incremental one.
        placed.picture.reset();
        panel.draw_gauge(placed);
    }
    host::Canvas again(panel.width(), panel.height());
    panel.compose(again);
    EXPECT_TRUE(pixels_of(again) == pixels_of(kept));
    panel.stop();
    for (const auto& error : host.errors()) ADD_FAILURE() << error;
}

// The second case places gauges so they overlap and some reach past the panel's edges, testing
// clipping of reported rectangles.
INSTANTIATE_TEST_SUITE_P(
    Panels, KeptPanelPicture,
    ::testing::Values(
        PanelCase{"default",
                  "[Window00]\nbackground_color=46,50,56\nsize_mm=680,560\n"
                  "gauge00=Tovik.Barrik.airspeed, 20, 20\ngauge01=Tovik_Barrik.radtemp.1, 350, 20\n"
                  "gauge02=Tovik.Vessa.adf, 20, 350\ngauge03=Tovik.Vessa.com, 20, 450\ngauge04=Vantle2, 484, 385\n"},
        // Scaled up and down, overlapping, partly off the panel.
        PanelCase{"scaled", "[Window00]\nbackground_color=10,200,30\nsize_mm=600,500\n"
                            "gauge00=Tovik.Barrik.airspeed, 5, 7, 150\ngauge01=Tovik_Barrik.radtemp.1, 100, 60, 420\n"
                            "gauge02=Tovik.Vessa.adf, -30, 380, 250\ngauge03=Tovik.Vessa.com, 300, 440, 351\n"
                            "gauge04=Vantle2, 590, 490, 33\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
