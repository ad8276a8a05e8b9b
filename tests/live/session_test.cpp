// The live panel's session in the gauge process, driven in process through
// its requests: frames and their changed boxes, clicks and key events,
// variables and their ranges, the switch's sound, rejected modules.
#include <gtest/gtest.h>

#include <cstring>

#include "process_figures.h"
#include "session.h"
#include "sound_capture.h"

namespace {

using nlohmann::json;
using host::live::GaugeSession;
using host::live::Outgoing;

// Builds a live.open request; variables is an array of token and value objects sent together with
// the open.
json open_request(const char* module, json variables = json::array()) {
    return {{"op", "live.open"}, {"module", module}, {"variables", variables}};
}

// Searches the reads array for the entry with this token, and returns null when the gauge does not
// read it. Callers check for null before using the result.
const json* find_read(const json& reads, std::uint32_t token) {
    for (const auto& read : reads)
        if (read["token"] == token) return &read;
    return nullptr;
}

TEST(LiveSession, SendsTheWholeFrameFirstThenOnlyTheBoxesThatChanged) {
    GaugeSession session;
    Outgoing opened = session.handle(open_request(MODULE_AIRSPEED_GAUGE, {{{"token", 0x3D}, {"value", 20}}}));
    ASSERT_EQ(opened.body["type"], "live.opened") << opened.body.dump();
    EXPECT_EQ(opened.body["gauge"], "Tovik.Barrik.airspeed");
    EXPECT_EQ(opened.body["width"], 303);
    EXPECT_EQ(opened.body["height"], 306);
    EXPECT_EQ(opened.body["areas"], json::array()) << "the dial has no mouse area";
    const json* airspeed = find_read(opened.body["reads"], 0x3D);
    ASSERT_TRUE(airspeed) << opened.body["reads"].dump();
    EXPECT_EQ((*airspeed)["kind"], "number");
    // 0 to 450 km/h on the scale is 0 to 450 / 1.85 of the variable.
    ASSERT_TRUE(airspeed->contains("range"));
    EXPECT_NEAR((*airspeed)["range"][0].get<double>(), 0.0, 1e-6);
    EXPECT_NEAR((*airspeed)["range"][1].get<double>(), 450.0 / 1.85, 1e-3);

    Outgoing first = session.handle({{"op", "live.cycle"}});
    ASSERT_EQ(first.body["type"], "live.frame");
    ASSERT_EQ(first.body["rects"].size(), 1u);
    EXPECT_EQ(first.body["rects"][0], json({{"x", 0}, {"y", 0}, {"w", 303}, {"h", 306}}));
    // The first frame is the whole 303 by 306 picture, at 4 bytes a pixel.
    EXPECT_EQ(first.bytes.size(), 303u * 306 * 4);

    EXPECT_EQ(session.handle({{"op", "live.cycle"}}).body["rects"], json::array()) << "nothing changed";

    // Setting 150 moves the needle to 277.5 km/h, so the next cycle has changed boxes.
    session.handle({{"op", "live.set"}, {"token", 0x3D}, {"value", 150}});
    Outgoing moved = session.handle({{"op", "live.cycle"}});
    ASSERT_FALSE(moved.body["rects"].empty());
    // The boxes' pixels are the new picture's, one box after the other;
    // together they are the needle's old and new places, not the dial.
    std::size_t offset = 0;
    int area = 0, changed = 0;
    for (const auto& box : moved.body["rects"]) {
        int w = box["w"], h = box["h"], x = box["x"], y = box["y"];
        ASSERT_LE(offset + static_cast<std::size_t>(w) * h * 4, moved.bytes.size()) << box.dump();
        area += w * h;
        for (int row = 0; row < h; ++row)
            for (int column = 0; column < w; ++column) {
                std::uint32_t before, after;
                std::memcpy(&before, first.bytes.data() + ((y + row) * 303 + x + column) * 4, 4);
                std::memcpy(&after, moved.bytes.data() + offset + (row * w + column) * 4, 4);
                changed += before != after;
            }
        offset += static_cast<std::size_t>(w) * h * 4;
    }
    // The boxes' bytes fill the message exactly, with nothing left over after the last box.
    EXPECT_EQ(offset, moved.bytes.size());
    // Together the boxes must cover less than half the picture, which shows that only the needle's
    // region was sent. More than 100 pixels must differ, which shows that the needle really moved.
    EXPECT_LT(area, 303 * 306 / 2) << moved.body["rects"].dump();
    EXPECT_GT(changed, 100);
}

TEST(LiveSession, FindsTheVariablesEachGaugeReadsAndTheirRanges) {
    GaugeSession radtemp;
    Outgoing opened = radtemp.handle(open_request(MODULE_RADTEMP_GAUGE));
    ASSERT_EQ(opened.body["type"], "live.opened") << opened.body.dump();
    const json& reads = opened.body["reads"];
    const json* temperature = find_read(reads, 0x92);
    ASSERT_TRUE(temperature) << reads.dump();
    // Shown as value / 10 + 40 within 0 to 160 degrees.
    EXPECT_NEAR((*temperature)["range"][0].get<double>(), -400.0, 1e-3);
    EXPECT_NEAR((*temperature)["range"][1].get<double>(), 1200.0, 1e-3);
    EXPECT_EQ((*temperature)["by"], json({"NeedleElement #1"}));
    // Tokens bound by init_module_var have no element that converts them for display, so they have
    // no range.
    for (std::uint32_t bound : {0x80u, 0x88u}) {
        const json* read = find_read(reads, bound);
        ASSERT_TRUE(read) << "bound by init_module_var: " << bound;
        EXPECT_EQ((*read)["by"], json({"init_module_var"}));
        EXPECT_FALSE(read->contains("range"));
    }
}

TEST(LiveSession, AClickOnTheAdfTensKnobSendsTheNewWordAndRedrawsTheDigit) {
    GaugeSession session;
    Outgoing opened = session.handle(open_request(MODULE_ADF_GAUGE, {{{"token", 0x10}, {"value", 0x0345}}}));
    ASSERT_EQ(opened.body["type"], "live.opened") << opened.body.dump();
    EXPECT_EQ((*find_read(opened.body["reads"], 0x10))["kind"], "word");
    EXPECT_TRUE(find_read(opened.body["reads"], 0x15)) << "the lamp, bound by init_module_var";
    ASSERT_EQ(opened.body["areas"].size(), 11u);
    // The click at 150, 40 lies inside this area, which spans x 146 to 170 and y 29 to 65.
    EXPECT_EQ(opened.body["areas"][5], json({{"index", 6}, {"x", 146}, {"y", 29}, {"w", 24}, {"h", 36}, {"cursor", 1},
                                             {"help_id", 0xA709}, {"flags", 0x20200000}, {"event_id", 0},
                                             {"handler", true}}));
    session.handle({{"op", "live.cycle"}});
    Outgoing clicked = session.handle({{"op", "live.click"}, {"x", 150}, {"y", 40}});
    EXPECT_EQ(clicked.body["hit"], true);
    ASSERT_EQ(clicked.body["events"].size(), 1u) << clicked.body.dump();
    // The word goes from 0x0345 to 0x0355, 0x10 more, and is sent on the inner-frequency event
    // 0x100B2.
    EXPECT_EQ(clicked.body["events"][0], json({{"type", "key_event"}, {"id", 0x100B2}, {"value", 0x0355}}));
    Outgoing frame = session.handle({{"op", "live.cycle"}});
    ASSERT_FALSE(frame.body["rects"].empty());
    for (const auto& box : frame.body["rects"])
        EXPECT_GE(box["x"].get<int>(), 110) << "the tens window and knob, not the whole strip: " << box.dump();
    // A point where no area lies: hit is false.
    EXPECT_EQ(session.handle({{"op", "live.click"}, {"x", 340}, {"y", 5}}).body["hit"], false);
}

// The session runs as long as the page is open: 18 frames a second must not
// leave anything behind, neither a record of every callback nor pictures.
TEST(LiveSession, HoursOfFramesHoldNoMoreMemoryThanTheFirstMinute) {
    GaugeSession session;
    ASSERT_EQ(session.handle(open_request(MODULE_ADF_GAUGE)).body["type"], "live.opened");
    // The first 1000 frames let the session settle before the baseline is taken. Then 5000 more
    // must add less than 512 KiB of committed private memory.
    host::ProcessMeter meter;
    auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i) session.handle({{"op", "live.cycle"}});
    };
    run(1000);
    std::int64_t warm = meter.now().committed_private_bytes;
    run(5000);
    std::int64_t grown = meter.now().committed_private_bytes - warm;
    EXPECT_LT(grown, 512 * 1024) << "5,000 frames (under five minutes at 18 a second) kept " << grown << " bytes";
}

TEST(LiveSession, TheSwitchsClickBringsItsSoundAsAWavFile) {
    GaugeSession session;
    Outgoing opened = session.handle(open_request(MODULE_SWITCH_GAUGE));
    ASSERT_EQ(opened.body["type"], "live.opened") << opened.body.dump();
    // The sound's bytes are carried in clicked.bytes, and the play event gives their offset and
    // length.
    Outgoing clicked = session.handle({{"op", "live.click"}, {"x", 5}, {"y", 5}});
    const json* play = nullptr;
    for (const auto& event : clicked.body["events"])
        if (event["type"] == "sound" && event["action"] == "play") play = &event;
    ASSERT_TRUE(play) << clicked.body.dump();
    EXPECT_EQ((*play)["looping"], false);
    std::string wav = clicked.bytes.substr((*play)["offset"].get<std::size_t>(), (*play)["length"].get<std::size_t>());
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    std::size_t data = wav.find("data");
    ASSERT_NE(data, std::string::npos);
    std::uint32_t size;
    std::memcpy(&size, wav.data() + data + 4, 4);
    // The file must end right after the data chunk, plus one pad byte when the chunk's size is
    // odd.
    EXPECT_EQ(data + 8 + size + (size & 1), wav.size());
    // Not silence: the samples are not all one value.
    std::string samples = wav.substr(data + 8, size);
    EXPECT_NE(samples.find_first_not_of(samples[0]), std::string::npos);
    EXPECT_EQ(clicked.body["events"][0]["type"], "key_event") << "the lever's event before its sound";
}

// A module that fails its checks is answered with live.rejected and a list of defects that names
// the file. No gauge stays open afterwards, so a cycle is answered with live.error.
TEST(LiveSession, ARejectedModuleAnswersWithItsDefects) {
    GaugeSession session;
    Outgoing rejected = session.handle(open_request(MODULE_MALFORMED_KIND));
    ASSERT_EQ(rejected.body["type"], "live.rejected") << rejected.body.dump();
    ASSERT_FALSE(rejected.body["defects"].empty());
    EXPECT_NE(rejected.body["defects"][0].get<std::string>().find("malformed_kind.gau"), std::string::npos);
    EXPECT_EQ(session.handle({{"op", "live.cycle"}}).body["type"], "live.error") << "nothing is open";
}

struct BadRequest {
    const char* name;
    json request;
    const char* message;
};

// Before any open, a click is refused with a message. After the open, each bad request gets
// live.error with the reason in its message. The "open twice" case shows that the first gauge is
// still open after all the bad requests.
TEST(LiveSession, RequestsItCannotUseAreAnsweredWithTheReason) {
    GaugeSession session;
    EXPECT_EQ(session.handle({{"op", "live.click"}, {"x", 1}, {"y", 1}}).body["message"],
              "no gauge is open: live.open comes first");
    ASSERT_EQ(session.handle(open_request(MODULE_SWITCH_GAUGE)).body["type"], "live.opened");
    const BadRequest cases[] = {
        {"not an object", json::array({1}), "a request is a JSON object"},
        {"no op", {{"x", 1}}, "the request has no \"op\""},
        {"unknown op", {{"op", "live.fly"}}, "unknown op \"live.fly\""},
        {"click without y", {{"op", "live.click"}, {"x", 1}}, "the request has no \"y\""},
        {"click at a fraction", {{"op", "live.click"}, {"x", 1.5}, {"y", 1}}, "\"x\" must be a whole number"},
        {"token as text", {{"op", "live.set"}, {"token", "0x3D"}, {"value", 1}}, "\"token\" must be a whole number"},
        {"value as text", {{"op", "live.set"}, {"token", 61}, {"value", "fast"}}, "\"value\" must be a number"},
        {"open twice", open_request(MODULE_SWITCH_GAUGE), "a gauge is open already"},
    };
    for (const auto& c : cases) {
        Outgoing out = session.handle(c.request);
        EXPECT_EQ(out.body["type"], "live.error") << c.name;
        EXPECT_NE(out.body.value("message", "").find(c.message), std::string::npos)
            << c.name << ": " << out.body.dump();
    }
}

// probe_range takes a function from an input to the shown value, and the shown bounds, and finds
// the inputs that reach them. Rising: 450 / 1.85 = 243.243. Falling: 9 - x / 10 is 9 at x = 0 and
// reaches 0 at x = 90, so low and high are the inputs in rising order, not the order of the shown
// values. A constant function gives nothing, and so does a function that returns no value past 1.
TEST(ProbeRange, FindsTheInputsThatSpanTheShownRange) {
    auto clamp = [](double value, double low, double high) { return value < low ? low : value > high ? high : value; };
    auto rising = host::live::probe_range([&](double x) { return clamp(x * 1.85, 0, 450); }, 0, 450);
    ASSERT_TRUE(rising);
    EXPECT_NEAR(rising->low, 0, 1e-6);
    EXPECT_NEAR(rising->high, 243.243, 1e-3);
    auto falling = host::live::probe_range([&](double x) { return clamp(9 - x / 10, 0, 9); }, 0, 9);
    ASSERT_TRUE(falling);
    EXPECT_NEAR(falling->low, 0, 1e-6);
    EXPECT_NEAR(falling->high, 90, 1e-4);
    EXPECT_FALSE(host::live::probe_range([](double) { return 3.0; }, 0, 9)) << "a constant shows no range";
    EXPECT_FALSE(host::live::probe_range([](double x) { return std::optional<double>(x > 1 ? std::nullopt : std::optional(x)); },
                                         0, 9))
        << "a call that is stopped";
}

}  // namespace

namespace {

// Reads 4 bytes at that position in host byte order. memcpy avoids any need for alignment.
std::uint32_t word_at(const std::string& bytes, std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// wav_file takes a format record, sample bytes and a count. The RIFF size is the file's length
// minus 8.
TEST(WavFile, WritesTheFormatAndSamplesAsARiffFile) {
    // PCM: the 16-byte form whatever the buffer's format record carried.
    std::string pcm(18, '\0');
    // Written in host order into the 18 bytes; the last field is cbSize. For PCM only the first 16
    // bytes are written into the fmt chunk, and cbSize is dropped.
    const std::uint16_t fields[] = {1, 1, 0x5622, 0, 0x5622, 0, 1, 8, 0x7777};  // tag, channels, rate, ..., cbSize
    std::memcpy(pcm.data(), fields, 18);
    const std::uint8_t odd[] = {0x80, 0xFF, 0x00};
    std::string wav = host::live::wav_file(pcm, odd, 3);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(word_at(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(word_at(wav, 16), 16u);
    EXPECT_EQ(wav.substr(20, 16), pcm.substr(0, 16));
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(word_at(wav, 40), 3u);
    // The data size stays 3, while one zero byte pads the chunk to an even length.
    EXPECT_EQ(wav.substr(44), std::string("\x80\xFF\x00\x00", 4)) << "an odd chunk is padded";
    // Another format keeps its extra bytes.
    std::string adpcm(20, '\x01');
    // Sets a format tag of 2, not PCM, and a cbSize of 2. The 18 bytes of the record plus these 2
    // extra bytes give the 20 that the fmt chunk keeps whole, so "data" begins at 40.
    adpcm[0] = 2, adpcm[1] = 0, adpcm[16] = 2, adpcm[17] = 0;
    std::string other = host::live::wav_file(adpcm, odd, 2);
    EXPECT_EQ(word_at(other, 16), 20u);
    EXPECT_EQ(other.substr(20, 20), adpcm);
    EXPECT_EQ(other.substr(40, 4), "data");
}

}  // namespace
