// The fixed-point needle against the rule in double precision, on each real
// needle bitmap, for thousands of angles: the same pixels, every one, and all
// of them inside the rectangles said to cover the needle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "canvas.h"
#include "panel_host.h"
#include "renderer.h"

namespace {

struct NeedleCase {
    const char* name;
    const char* module;
};

class NeedleRule : public ::testing::TestWithParam<NeedleCase> {};

// Every whole and quarter degree, the angles where a sine or cosine is a
// simple number and the doubles next to them, and random ones.
std::vector<double> angles() {
    std::vector<double> list;
    for (int quarter = 0; quarter < 4 * 360; ++quarter) list.push_back(quarter / 4.0);
    for (int degrees = -360; degrees <= 720; degrees += 15)
        for (double angle : {static_cast<double>(degrees), std::nextafter(degrees, -1e9), std::nextafter(degrees, 1e9)})
            list.push_back(angle);
    std::mt19937 random(20261212);
    std::uniform_real_distribution<double> any(0.0, 360.0);
    for (int i = 0; i < 500; ++i) list.push_back(any(random));
    return list;
}

// The canvas pixels whose centres a turn can bring into the needle's
// picture: the box around the picture's four corners turned back onto the
// canvas, two pixels wider on every side than rounding could ever need.
// The rule draws nothing outside it, so the reference visits only this box
// (a tenth of the canvas or less), and the comparison still covers the
// whole canvas.
host::Rect reach_of(const host::ImageRecord& image, const host::NeedleTurn& turn) {
    double low_x = HUGE_VAL, high_x = -HUGE_VAL, low_y = HUGE_VAL, high_y = -HUGE_VAL;
    for (double sx : {0.0, static_cast<double>(image.width)})
        for (double sy : {0.0, static_cast<double>(image.height)}) {
            double a = sx - turn.ox, b = sy - turn.oy;
            double x = turn.px + a * turn.c - b * turn.s, y = turn.py + a * turn.s + b * turn.c;
            low_x = std::min(low_x, x), high_x = std::max(high_x, x);
            low_y = std::min(low_y, y), high_y = std::max(high_y, y);
        }
    int x0 = static_cast<int>(std::floor(low_x)) - 2, x1 = static_cast<int>(std::ceil(high_x)) + 2;
    int y0 = static_cast<int>(std::floor(low_y)) - 2, y1 = static_cast<int>(std::ceil(high_y)) + 2;
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

bool same_pixels(const host::Canvas& a, const host::Canvas& b) {
    GdiFlush();
    return std::memcmp(a.pixels(), b.pixels(), sizeof(std::uint32_t) * a.width() * a.height()) == 0;
}

TEST_P(NeedleRule, FixedPointStepsDrawWhatTheDoublePrecisionRuleDraws) {
    host::PanelHost host;
    host::Gauge& gauge = host.load(GetParam().module).gauge();
    gauge.module().module_start();
    gauge.install(0);
    const host::ElementState* state = nullptr;
    for (const auto& element : gauge.elements())
        if (element.kind == element_needle) state = &element;
    ASSERT_NE(state, nullptr);
    const host::ImageRecord& image = *state->pictures.front();
    const auto& needle = reinterpret_cast<const NeedleElement&>(*state->record);
    host::GaugeSize size = host::gauge_size(gauge);
    host::Canvas fast(size.width, size.height), exact(size.width, size.height);
    // The gauge at its place, and shifted so that the needle leaves the
    // canvas on the left and top; the whole canvas, and a clip.
    struct Placing {
        int left, top;
        host::Rect clip;
    };
    const Placing placings[] = {{0, 0, fast.bounds()}, {-130, -95, fast.bounds()}, {0, 0, {140, 90, 37, 61}}};
    int compared = 0, drawn = 0;
    for (const auto& placing : placings) {
        for (double angle : angles()) {
            fast.fill(0);
            exact.fill(0);
            host::draw_needle(image, needle, angle, fast, placing.left, placing.top, placing.clip);
            host::NeedleTurn turn = host::needle_turn(image, needle, angle, placing.left, placing.top);
            host::draw_needle_exactly(image, turn, exact, placing.clip.intersect(reach_of(image, turn)));
            ASSERT_TRUE(same_pixels(fast, exact))
                << GetParam().name << " at " << angle << " degrees, placed at " << placing.left << "," << placing.top;
            ++compared;
            if (placing.left || placing.top) continue;
            // Every pixel drawn lies in the rectangles said to cover it.
            host::Rect cover[8];
            int count = host::needle_cover(image, needle, angle, exact.bounds(), cover, 8);
            int outside = 0;
            for (int y = 0; y < exact.height(); ++y)
                for (int x = 0; x < exact.width(); ++x) {
                    if (!exact.at(x, y)) continue;
                    ++drawn;
                    bool covered = false;
                    for (int i = 0; i < count; ++i) covered = covered || cover[i].contains(x, y);
                    outside += !covered;
                }
            ASSERT_EQ(outside, 0) << GetParam().name << " at " << angle << " degrees: pixels outside its cover";
        }
    }
    EXPECT_GT(compared, 3000);
    EXPECT_GT(drawn, 0) << "the needle was drawn";
    gauge.kill();
    for (const auto& error : host.errors()) ADD_FAILURE() << error;
}

INSTANTIATE_TEST_SUITE_P(RealNeedles, NeedleRule,
                         ::testing::Values(NeedleCase{"airspeed", MODULE_AIRSPEED_GAUGE},
                                           NeedleCase{"radtemp", MODULE_RADTEMP_GAUGE}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
