// The catalogue of tokens and key events, and a panel's key event rules:
// what the catalogue says agrees with the gauges and the README, and the
// rules do what their file says or refuse it with the rule named.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "host_fixture.h"
#include "key_event_rules.h"
#include "simulation.h"

namespace {

using host::KeyEventRules;
using host::RuleChange;

// ---------------------------------------------------------------------------
// The catalogue.
// ---------------------------------------------------------------------------
TEST(Catalogue, ShowsValuesAsTheDialsDo) {
    // Each case gives a token, a raw value and the text the catalogue should show, or no text
    // where it converts nothing. For airspeed the value is multiplied by 1.85 and held within 0 to
    // 450 km/h: 100 gives 185, 1000 would give 1850 and is held at 450, and -20 would give -37 and
    // is held at 0. A fraction stays as it is, so 1 shows as 1.85. For the radiator it is value /
    // 10 + 40, held within 0 to 160: 600 gives 100, -1000 gives -60 and is held at 0, and 5000
    // gives 540 and is held at 160.
    struct Case {
        const char* name;
        std::uint32_t token;
        double value;
        // No text here means shown_text gives none, which the table shows in three cases: a lamp
        // without a unit, a word with no conversion, and a token the catalogue does not have.
        std::optional<std::string> shown;
    } cases[] = {
        {"airspeed 100 is 185 km/h", 0x3D, 100, "185 km/h"},
        {"airspeed past the dial's end", 0x3D, 1000, "450 km/h"},
        {"airspeed below 0", 0x3D, -20, "0 km/h"},
        {"airspeed between whole km/h", 0x3D, 1, "1.85 km/h"},
        {"radiator 600 is 100 degrees", 0x92, 600, "100 °C"},
        {"radiator 0 is 40 degrees", 0x92, 0, "40 °C"},
        {"radiator below the dial", 0x92, -1000, "0 °C"},
        {"radiator past the dial", 0x92, 5000, "160 °C"},
        {"a lamp has no unit", 0x15, 1, std::nullopt},
        {"a word has no conversion", 0x17, 0x2270, std::nullopt},
        {"a token not in the catalogue", 0x4242, 1, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(host::shown_text(c.token, c.value), c.shown) << c.name;
}

// Checks that the catalogue's parts agree with each other: each token's form and label, and, for
// each key event, the variable it sets. It then runs the simulation so that the catalogue's claim
// is checked against what actually happens.
TEST(Catalogue, GivesEachTokenItsFormAndEachEventItsEffect) {
    struct Case {
        std::uint32_t token;
        host::VariableForm form;
        // The exact text token_label must return; an unknown token gets its hex alone, with no
        // name in brackets.
        const char* label;
    } tokens[] = {
        {0x10, host::VariableForm::word, "0x10 (ADF inner frequency)"},
        {0x12, host::VariableForm::word, "0x12 (ADF outer frequency)"},
        {0x17, host::VariableForm::word, "0x17 (COM frequency)"},
        {0x15, host::VariableForm::number, "0x15 (ADF lamp)"},
        {0x3D, host::VariableForm::number, "0x3D (airspeed)"},
        {0x92, host::VariableForm::number, "0x92 (radiator temperature)"},
        {0x4242, host::VariableForm::number, "0x4242"},
    };
    // An unknown token such as 0x4242 falls back to the number form, and its label is only its
    // hex.
    for (const auto& c : tokens) {
        EXPECT_EQ(host::VariableStore::form_of(c.token), c.form) << c.label;
        EXPECT_EQ(host::token_label(c.token), c.label);
    }
    struct Event {
        std::uint32_t id;
        // The variable the built-in simulation writes for this event, or empty where the
        // simulation acts on none.
        std::optional<std::uint32_t> sets;
    } events[] = {
        {0x100B2, 0x10}, {0x101FF, 0x12}, {0x100AB, 0x17}, {0x10136, std::nullopt}, {0x10173, std::nullopt},
        {0x12345, std::nullopt},
    };
    // variable_set_by and key_event_effect must agree on which events do something. 0x10136 and
    // 0x10173 set nothing here; in the KeyEventRules test they get an effect only through panel
    // rules.
    for (const auto& e : events) {
        EXPECT_EQ(host::Simulation::variable_set_by(e.id), e.sets) << std::hex << e.id;
        EXPECT_EQ(host::key_event_effect(e.id).has_value(), e.sets.has_value()) << std::hex << e.id;
    }
    // The simulation does what the catalogue says: the inner word event
    // sets the inner word, as a word.
    host::VariableStore variables;
    // The simulation is built over this store, so the variables its key events write can be read
    // back from the store below.
    host::Simulation simulation(variables);
    // The value sent to the inner-frequency event is stored unchanged as the word itself, not
    // converted to a number.
    simulation.key_event(0x100B2, 0x0345);
    // This event sets nothing, yet it is still recorded, which is why events() holds two entries.
    simulation.key_event(0x10136, 7);
    EXPECT_EQ(variables.get(0x10).word, 0x0345u);
    EXPECT_EQ(variables.get(0x10).form, host::VariableForm::word);
    EXPECT_EQ(simulation.events().size(), 2u);
}

// The conversion the catalogue states is the one each dial's needle makes.
class CatalogueAgainstDial : public test::LoadedGauge, public ::testing::WithParamInterface<std::pair<const char*, std::uint32_t>> {};

// Loads the gauge module and takes its first needle element. For each input value it compares the
// needle's value with the catalogue's conversion: the value times the factor, plus the offset,
// held within low and high.
TEST_P(CatalogueAgainstDial, NeedleShowsWhatTheCatalogueSays) {
    auto [module, token] = GetParam();
    load(module);
    const host::TokenName* entry = host::token_name(token);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->shown.has_value());
    // The needle is assumed to be the root's first next element; the ASSERT after this line checks
    // that it reads the expected token before any value is compared.
    NeedleElement* needle = reinterpret_cast<NeedleElement*>(gauge().root()->next_elements[0]);
    ASSERT_EQ(needle->source.token, token);
    // install and initialize come before any update, so that the needle holds a value the test can
    // read.
    gauge().install(0);
    gauge().initialize();
    // The inputs lie below, inside and beyond both dials, so both ends of each clamp are reached.
    // For airspeed, 243 gives 449.55, just under 450, and 600 goes past it. For the radiator, -50
    // gives 35, and 5000 is held at 160.
    for (double value : {-50.0, 0.0, 1.0, 100.0, 243.0, 600.0, 1200.0, 5000.0}) {
        host().variables().set_number(token, value);
        gauge().update();
        double needle_value = gauge().element(needle).value;
        double catalogue = std::clamp(value * entry->shown->factor + entry->shown->offset, entry->shown->low, entry->shown->high);
        EXPECT_NEAR(needle_value, catalogue, 1e-9) << entry->name << " at " << value;
    }
}

// One run for each dial: the airspeed gauge with token 0x3D and the radiator gauge with 0x92.
INSTANTIATE_TEST_SUITE_P(Dials, CatalogueAgainstDial,
                         ::testing::Values(std::make_pair(MODULE_AIRSPEED_GAUGE, 0x3Du),
                                           std::make_pair(MODULE_RADTEMP_GAUGE, 0x92u)));

// The README's table of names is the catalogue's.
TEST(Catalogue, ReadmeTableIsTheCatalogues) {
    // Opened in binary mode, so the line endings are compared byte for byte with
    // catalogue_markdown's text.
    std::ifstream file(PANEL_SOURCE_DIR "/README.md", std::ios::binary);
    ASSERT_TRUE(file) << "README.md";
    std::stringstream text;
    text << file.rdbuf();
    const std::string readme = text.str();
    // The opening marker includes its newline, so the extracted text starts on the line after it.
    const std::string begin = "<!-- names: made from the catalogue (host/simulation/simulation.cpp) -->\n";
    const std::string end = "<!-- end of names -->";
    auto from = readme.find(begin), to = readme.find(end);
    ASSERT_NE(from, std::string::npos) << "the README has no line " << begin;
    ASSERT_NE(to, std::string::npos) << "the README has no line " << end;
    // Between the markers there must be a newline, the generated table and a newline, exactly. A
    // failure prints the table so it can be pasted into the README.
    EXPECT_EQ(readme.substr(from + begin.size(), to - from - begin.size()), "\n" + host::catalogue_markdown() + "\n")
        << "put this between the two lines in README.md:\n\n" << host::catalogue_markdown();
}

// number_from_text accepts hex with 0x or 0X, or plain decimal, up to 0xFFFFFFFF. It refuses a
// leading zero (010, though a lone 0 is accepted), an empty string, a bare 0x, whitespace, a sign,
// a fraction, trailing characters and anything past 32 bits.
TEST(Catalogue, ReadsNumbersWrittenAsText) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> number;
    } cases[] = {
        {"0x3D", 0x3D},       {"0X3d", 0x3D},     {"61", 61},          {"0xFFFFFFFF", 0xFFFFFFFFu},
        {"4294967295", 0xFFFFFFFFu}, {"4294967296", std::nullopt}, {"0x100000000", std::nullopt},
        {"010", std::nullopt}, {"0", 0},          {"0x", std::nullopt}, {"", std::nullopt},
        {" 0x10", std::nullopt}, {"-1", std::nullopt}, {"122.70", std::nullopt}, {"0x3Dz", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(host::number_from_text(c.text), c.number) << '"' << c.text << '"';
}

// ---------------------------------------------------------------------------
// Key event rules.
// ---------------------------------------------------------------------------
TEST(KeyEventRules, DoWhatTheirFileSays) {
    // Events are given as hex text or as decimal numbers: 66048 is 0x10200. The "adds" value 61 is
    // the airspeed token 0x3D written in decimal, with no "by". Two rules for 0x10203 both toggle
    // the lamp, so the order in which rules run becomes visible.
    KeyEventRules rules = KeyEventRules::parse(R"({"rules": [
        {"event": "0x10136", "toggles": "0x15"},
        {"event": "0x10173", "sets": "0x3D", "to": 100},
        {"event": 66048, "sets": "0x92"},
        {"event": "0x10201", "adds": "0x3D", "by": 2.5},
        {"event": "0x10202", "adds": 61},
        {"event": "0x10203", "toggles": "0x15"},
        {"event": "0x10203", "toggles": "0x15"}
    ]})", "test.rules.json");
    // now holds the values the rules see; current reads them and gives 0 for a token that is not
    // in the map. The map never changes while apply runs.
    std::map<std::uint32_t, double> now = {{0x15, 0}, {0x3D, 10}, {0x92, 5}};
    auto current = [&](std::uint32_t token) { return now.count(token) ? now[token] : 0.0; };
    struct Case {
        const char* name;
        // value is what is sent with the event; only a "sets" rule without "to" uses it.
        std::uint32_t event, value;
        std::vector<RuleChange> changes;
    } cases[] = {
        {"toggles a dark lamp on", 0x10136, 0, {{0x15, 1}}},
        {"sets to the rule's value, whatever is sent", 0x10173, 7, {{0x3D, 100}}},
        {"sets to the value sent", 0x10200, 600, {{0x92, 600}}},
        {"adds its amount", 0x10201, 0, {{0x3D, 12.5}}},
        {"adds 1 where no amount is given", 0x10202, 0, {{0x3D, 11}}},
        {"a second rule sees what the first left", 0x10203, 0, {{0x15, 1}, {0x15, 0}}},
        {"no rule for the event", 0x10999, 0, {}},
    };
    // Because now is unchanged between the two 0x10203 rules, the second toggle taking the lamp
    // from 1 back to 0 shows that apply carries earlier changes forward itself. Adds: 10 + 2.5 =
    // 12.5, and 10 + the default 1 = 11.
    for (const auto& c : cases) EXPECT_EQ(rules.apply(c.event, c.value, current), c.changes) << c.name;
    // A toggle treats any value other than zero as lit, so 3 is toggled to 0.
    now[0x15] = 3;
    EXPECT_EQ(rules.apply(0x10136, 0, current), (std::vector<RuleChange>{{0x15, 0}})) << "toggles a lit lamp off";

    EXPECT_EQ(rules.describe(0x10136), "panel rule: toggles 0x15 (ADF lamp)");
    EXPECT_EQ(rules.describe(0x10173), "panel rule: sets 0x3D (airspeed) to 100");
    EXPECT_EQ(rules.describe(0x10200), "panel rule: sets 0x92 (radiator temperature) to the value sent");
    // For 0x100B2 the simulation's own effect is described, since the simulation acts on it.
    EXPECT_EQ(host::key_event_effect_text(0x100B2, rules), "sets 0x10 (ADF inner frequency) to the value sent");
    EXPECT_EQ(host::key_event_effect_text(0x10999, rules),
              "reaches nothing: neither the simulation nor a panel rule acts on it");
    // With no rules, 0x10136 has no effect, because the simulation sets nothing for it. With the
    // parsed rules it has one.
    EXPECT_FALSE(host::key_event_has_effect(0x10136, KeyEventRules()));
    EXPECT_TRUE(host::key_event_has_effect(0x10136, rules));
}

// Each bad file must throw a RulesError whose message starts with the file name, then the rule's
// number counted from 1, then the reason. Only the start of the message is compared, so some cases
// give just its first words. A token of 0 is refused because tokens start at 1, and an event the
// simulation already acts on cannot be given a rule.
TEST(KeyEventRules, RefuseAFileThatCannotBeUsedNamingTheRule) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        {"not JSON", "{rules: []}", "r.json: not JSON"},
        {"no rules array", R"({"rule": []})", "r.json: must be a JSON object with a \"rules\" array"},
        {"a rule that is no object", R"({"rules": [3]})", "r.json: rule 1: must be an object"},
        {"no event", R"({"rules": [{"toggles": "0x15"}]})", "r.json: rule 1: \"event\" is missing"},
        {"no action", R"({"rules": [{"event": "0x10136"}]})", "r.json: rule 1: needs exactly one of"},
        {"two actions", R"({"rules": [{"event": "0x10136", "toggles": "0x15", "sets": "0x3D"}]})",
         "r.json: rule 1: needs exactly one of"},
        {"a bad token", R"({"rules": [{"event": "0x10136", "toggles": "lamp"}]})",
         "r.json: rule 1: \"toggles\" must be a number from 1 or text such as \"0x15\", not \"lamp\""},
        {"token 0", R"({"rules": [{"event": "0x10136", "toggles": 0}]})", "r.json: rule 1: \"toggles\" must be"},
        {"a negative event", R"({"rules": [{"event": -5, "toggles": "0x15"}]})", "r.json: rule 1: \"event\" must be"},
        {"an unknown key, second rule", R"({"rules": [{"event": 1, "toggles": 2}, {"event": 1, "toggle": 2, "adds": 3}]})",
         "r.json: rule 2: \"toggle\" has no meaning in a rule that adds"},
        {"an amount for a toggle", R"({"rules": [{"event": 1, "toggles": 2, "to": 1}]})",
         "r.json: rule 1: \"to\" has no meaning in a rule that toggles"},
        {"an amount that is text", R"({"rules": [{"event": 1, "sets": 2, "to": "1"}]})",
         "r.json: rule 1: \"to\" must be a finite number"},
        {"an event the simulation acts on", R"({"rules": [{"event": "0x100B2", "toggles": "0x15"}]})",
         "r.json: rule 1: key event 0x100B2 already sets 0x10 (ADF inner frequency) to the value sent in the built-in simulation"},
    };
    for (const auto& c : cases) {
        try {
            KeyEventRules::parse(c.text, "r.json");
            ADD_FAILURE() << c.name << ": no error";
        } catch (const host::RulesError& error) {
            // rfind starting at position 0 can only match at the very start, so this checks that
            // the message begins with the expected text.
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u)
                << c.name << ": expected a message starting \"" << c.message << "\", got \"" << error.what() << "\"";
        }
    }
}

// file_beside puts the rules file next to the panel file, with the extension changed to
// .rules.json. read_beside gives an empty rule set when there is no file, and throws with that
// file's name when the file is bad.
TEST(KeyEventRules, LieBesideThePanelFile) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    // The folder name includes the process id, so test runs in parallel processes do not share
    // files.
    std::filesystem::path dir = std::filesystem::path(folder) / ("names_test_" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir);
    std::filesystem::path panel = dir / "panel.cfg";
    EXPECT_EQ(KeyEventRules::file_beside(panel), dir / "panel.rules.json");
    EXPECT_TRUE(KeyEventRules::read_beside(panel).rules().empty()) << "no file: no rules";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is read. The second write truncates the file and replaces its contents.
    std::ofstream(dir / "panel.rules.json") << R"({"rules": [{"event": "0x10136", "toggles": "0x15"}]})";
    EXPECT_EQ(KeyEventRules::read_beside(panel).rules().size(), 1u);
    std::ofstream(dir / "panel.rules.json") << R"({"rules": [{"event": "0x10136"}]})";
    try {
        KeyEventRules::read_beside(panel);
        ADD_FAILURE() << "a bad file was read";
    } catch (const host::RulesError& error) {
        EXPECT_NE(std::string(error.what()).find("panel.rules.json: rule 1:"), std::string::npos) << error.what();
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
