// A scenario file read into its steps and expectations: each field where it
// belongs, paths from the file's folder, a word's form and a number's NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "scenario.h"

namespace {

using host::scenario::Expectation;
using host::scenario::read_scenario;
using host::scenario::ScenarioError;
using host::scenario::Step;

// Every test writes the same case.toml in one temporary folder; SetUp makes gauges/Gauge.gau exist
// so module paths resolve, though its contents are never read.
class ScenarioFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / "scenario_file_test";
        std::filesystem::create_directories(folder_ / "gauges");
        std::ofstream(folder_ / "gauges" / "Gauge.gau") << "not read here";
    }
    std::filesystem::path write(const std::string& text) {
        std::filesystem::path file = folder_ / "case.toml";
        // Truncating replaces the previous case's text whole, and binary mode keeps the line
        // endings as written, so the reported line numbers match the text.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        return file;
    }
    std::filesystem::path folder_;
};

TEST_F(ScenarioFile, ReadsEveryStepAndExpectation) {
    auto file = write(R"(
[load]
modules = ["gauges/Gauge.gau"]
window = 1
rate = 9

[[step]]
set = "0x10"
value = "0x0345"
  [[step.expect]]
  key_event = "0x100B2"
  value = "0x0346"
  digits = "0346"
  [[step.expect]]
  variable = "0x3D"
  value = nan

[[step]]
set = "0x3D"
value = -inf

[[step]]
click_area = 8
gauge = "gauge00"
  [[step.expect]]
  key_event = "none"
  [[step.expect]]
  sound = "play"
  channels = 1
  rate = 22050
  bits = 8
  samples_hash = "00AB"

[[step]]
click = [10, 13]
window = 0
  [[step.expect]]
  picture = "pictures/p.png"
  gauge = "gauge00"
  pixels = 3
  channel = 2

[[step]]
sweep = "0x92"
from = -400
to = 600

[[step]]
reload = "all"
  [[step.expect]]
  fault = "crashed"
  routine = "gauge_draw"
)");
    auto scenario = read_scenario(file);
    EXPECT_EQ(scenario.name, "case.toml");
    ASSERT_EQ(scenario.sources.size(), 1u);
    // Module paths are taken from the file's folder; `equivalent` compares the files themselves,
    // so a different spelling of the same path still matches.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::u8path(scenario.sources[0]), folder_ / "gauges" / "Gauge.gau"));
    EXPECT_EQ(scenario.window, 1);
    EXPECT_EQ(scenario.rate, 9);
    ASSERT_EQ(scenario.steps.size(), 6u);

    const Step& set_word = scenario.steps[0];
    EXPECT_EQ(set_word.kind, Step::Kind::set);
    EXPECT_EQ(set_word.token, 0x10u);
    // A hex string as `value` becomes the number, "0x0345" giving 0x345.
    EXPECT_EQ(set_word.number, 0x345);
    EXPECT_EQ(set_word.line, 7);
    ASSERT_EQ(set_word.expect.size(), 2u);
    EXPECT_EQ(set_word.expect[0].event_id, 0x100B2u);
    EXPECT_EQ(set_word.expect[0].event_value, 0x346u);
    EXPECT_EQ(set_word.expect[0].digits, "0346");
    // TOML's bare `nan` reaches the expectation as a NaN number.
    EXPECT_TRUE(std::isnan(set_word.expect[1].number));
    // The step number is the one passed in, not kept in the step.
    EXPECT_EQ(set_word.describe(1), "step 1 (set 0x10 = 0x345, line 7)");

    EXPECT_TRUE(std::isinf(scenario.steps[1].number) && scenario.steps[1].number < 0);

    const Step& area = scenario.steps[2];
    EXPECT_EQ(area.kind, Step::Kind::click_area);
    EXPECT_EQ(area.area, 8);
    EXPECT_EQ(area.gauge, "gauge00");
    // Step 3 names no window, so it takes the scenario's window 1.
    EXPECT_EQ(area.window, 1);  // the scenario's window unless the step names one
    EXPECT_TRUE(area.expect[0].no_key_event);
    EXPECT_EQ(area.expect[1].kind, Expectation::Kind::sound);
    EXPECT_EQ(area.expect[1].rate, 22050);
    EXPECT_EQ(area.expect[1].samples_hash, "00AB");

    const Step& click = scenario.steps[3];
    EXPECT_EQ(click.kind, Step::Kind::click);
    EXPECT_EQ(click.window, 0);
    EXPECT_EQ(click.x, 10);
    EXPECT_EQ(click.y, 13);
    const Expectation& picture = click.expect[0];
    // The picture path is joined to the file's folder, and the expectation's window is 1, the
    // scenario's, even though its step names window 0.
    EXPECT_EQ(picture.picture_file, folder_ / "pictures/p.png");
    EXPECT_EQ(picture.window, 1);
    EXPECT_EQ(picture.gauge, "gauge00");
    EXPECT_EQ(picture.pixels, 3);
    EXPECT_EQ(picture.channel, 2);

    const Step& sweep = scenario.steps[4];
    EXPECT_EQ(sweep.kind, Step::Kind::sweep);
    EXPECT_EQ(sweep.from, -400);
    EXPECT_EQ(sweep.to, 600);
    // The sweep's cycles come from the scenario's rate: 4 seconds at rate 9 give 36.
    EXPECT_EQ(sweep.cycles, 36);  // four seconds at the scenario's rate, as the page sweeps

    const Step& reload = scenario.steps[5];
    EXPECT_EQ(reload.kind, Step::Kind::reload);
    // `reload = "all"` leaves the gauge name empty.
    EXPECT_EQ(reload.gauge, "");
    EXPECT_EQ(reload.expect[0].fault, "crashed");
    EXPECT_EQ(reload.expect[0].routine, "gauge_draw");
}

// Each case is a file that must be refused with a message that starts with the file's path and
// then names the line and the field path, for example ":4: step 1: set:".
TEST_F(ScenarioFile, RefusesWhatCannotBeUsedNamingLineAndField) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;  // after the file's path
    };
    const Case cases[] = {
        {"not TOML", "[load\n", ":1: "},
        {"no load", "[[step]]\ncycles = 1\n", ":1: load: is missing"},
        {"panel and modules", "[load]\npanel = \"a.cfg\"\nmodules = [\"gauges/Gauge.gau\"]\n",
         ":1: load: panel: name a panel file"},
        {"no such module", "[load]\nmodules = [\"gauges/None.gau\"]\n", ":2: load: modules: "},
        {"not a module", "[load]\nmodules = [\"gauges\"]\n", ":2: load: modules: gauges is no .gau module file"},
        {"rate out of range", "[load]\nmodules = [\"gauges/Gauge.gau\"]\nrate = 0\n", ":3: load: rate: must be from"},
        {"unknown top field", "[load]\nmodules = [\"gauges/Gauge.gau\"]\n[steps]\n", ":3: steps: is no field"},
        {"no action", "[load]\nmodules = [\"gauges/Gauge.gau\"]\n[[step]]\nwindow = 0\n",
         ":3: step 1: a step is exactly one of"},
        {"set without value", "[load]\nmodules = [\"gauges/Gauge.gau\"]\n[[step]]\nset = \"0x3D\"\n",
         ":3: step 1: value: is missing"},
        {"token 0", "[load]\nmodules = [\"gauges/Gauge.gau\"]\n[[step]]\nset = 0\nvalue = 1\n",
         ":4: step 1: set: token 0 is no variable"},
        {"word past 32 bits", "[load]\nmodules = [\"gauges/Gauge.gau\"]\n[[step]]\nset = \"0x17\"\nvalue = \"0x100000000\"\n",
         ":5: step 1: value: "},
        {"a word swept", "[load]\nmodules = [\"gauges/Gauge.gau\"]\n[[step]]\nsweep = \"0x10\"\nfrom = 0\nto = 1\n",
         ":4: step 1: sweep: a word is not swept"},
        {"click not a point", "[load]\nmodules = [\"gauges/Gauge.gau\"]\n[[step]]\nclick = [1]\n",
         ":4: step 1: click: must be a window point"},
        {"area without gauge", "[load]\nmodules = [\"gauges/Gauge.gau\"]\n[[step]]\nclick_area = 1\n",
         ":3: step 1: gauge: is missing"},
        {"cycles of 0", "[load]\nmodules = [\"gauges/Gauge.gau\"]\n[[step]]\ncycles = 0\n", ":4: step 1: cycles: must be from 1"},
        {"two expectations in one", "[load]\nmodules = [\"gauges/Gauge.gau\"]\n[[step]]\ncycles = 1\n[[step.expect]]\nfault = \"none\"\npicture = \"p.png\"\n",
         ":5: step 1: expect: an expectation names exactly one"},
        {"misspelt expectation field",
         "[load]\nmodules = [\"gauges/Gauge.gau\"]\n[[step]]\ncycles = 1\n[[step.expect]]\nvariable = \"0x3D\"\nvalue = 1\ntolerence = 1\n",
         ":8: step 1: expect: tolerence: is no field of this table"},
        {"a channel too large", "[load]\nmodules = [\"gauges/Gauge.gau\"]\n[[step]]\ncycles = 1\n[[step.expect]]\npicture = \"p.png\"\nchannel = 256\n",
         ":7: step 1: expect: channel: must be from 0 to 255"},
        {"none with a value", "[load]\nmodules = [\"gauges/Gauge.gau\"]\n[[step]]\ncycles = 1\n[[step.expect]]\nkey_event = \"none\"\nvalue = 1\n",
         ":7: step 1: expect: value: is no field of this table"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto file = write(each.text);
        // Only ScenarioError is caught; any other exception leaves the loop and fails the test.
        try {
            read_scenario(file);
            ADD_FAILURE() << "read without complaint";
        } catch (const ScenarioError& error) {
            std::string message = error.what();
            // `rfind` from position 0 finds the path only at the start, so this checks that the
            // message begins with it.
            EXPECT_EQ(message.rfind(file.string(), 0), 0u) << message;
            EXPECT_NE(message.find(each.message), std::string::npos) << message;
        }
    }
}

}  // namespace
