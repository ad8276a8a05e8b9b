/*
 * Builds the catalogue of known variable tokens and key events as two tables, each held in a
 * function-local static and built on first use. Lookups, labels, effect text and the Markdown
 * tables all read those two tables. number_from_text is the strict parser for ids written as text.
 * Simulation records each key event it receives and writes the value sent into the shared
 * VariableStore. It writes only for events whose catalogue entry names a token. Which events set a
 * variable is derived from the key-event table, so adding a `sets` token there is all it takes.
 */
#include "simulation.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "defect.h"
#include "panel_services.h"

namespace host {

// ---------------------------------------------------------------------------
// The catalogue.
// ---------------------------------------------------------------------------
const std::vector<TokenName>& token_names() {
    using enum VariableForm;
    // Built once, on the first call, and never changed afterwards, so the references returned here
    // and the pointers from token_name stay valid for the rest of the program. A ShownAs entry
    // drives shown_text and the Markdown column: airspeed 100 gives 100 × 1.85 + 0 = 185, held
    // within 0 to 450.
    static const std::vector<TokenName> table = {
        {.token = token_adf_inner_word,
         .name = "ADF inner frequency",
         .form = word,
         .unit = "BCD digits",
         .meaning = "hundreds, tens and units of the ADF frequency, one digit a nibble (nibbles 2, 1, 0)",
         .shown = std::nullopt,
         .read_by = "Tovik.Vessa.adf: digit windows and knobs"},
        {.token = token_adf_outer_word,
         .name = "ADF outer frequency",
         .form = word,
         .unit = "BCD digits",
         .meaning = "thousands (nibble 2, 0 or 1) and tenths (nibble 0) of the ADF frequency",
         .shown = std::nullopt,
         .read_by = "Tovik.Vessa.adf: digit windows and tenths knob"},
        {.token = token_adf_lamp,
         .name = "ADF lamp",
         .form = number,
         .unit = "",
         .meaning = "0 dark, anything else lit",
         .shown = std::nullopt,
         .read_by = "Tovik.Vessa.adf: module variable"},
        {.token = token_com_word,
         .name = "COM frequency",
         .form = word,
         .unit = "BCD digits",
         .meaning = "tens, units, tenths and hundredths of the COM frequency after its fixed 1 (0x2270: 122.70)",
         .shown = std::nullopt,
         .read_by = "Tovik.Vessa.com: digit windows and knobs"},
        {.token = token_com_module_var,
         .name = "COM module variable",
         .form = number,
         .unit = "",
         .meaning = "bound and refreshed; nothing reads its value",
         .shown = std::nullopt,
         .read_by = "Tovik.Vessa.com: module variable"},
        {.token = token_airspeed,
         .name = "airspeed",
         .form = number,
         .unit = "",
         .meaning = "the dial shows 1.85 km/h per unit (100: 185 km/h)",
         .shown = ShownAs{.factor = 1.85, .offset = 0, .low = 0, .high = 450, .unit = "km/h"},
         .read_by = "Tovik.Barrik.airspeed: needle"},
        {.token = token_radtemp_bound_a,
         .name = "radiator module variable A",
         .form = number,
         .unit = "",
         .meaning = "bound only; nothing reads its value",
         .shown = std::nullopt,
         .read_by = "Tovik_Barrik.radtemp.1: module variable"},
        {.token = token_radtemp_bound_b,
         .name = "radiator module variable B",
         .form = number,
         .unit = "",
         .meaning = "bound only; nothing reads its value",
         .shown = std::nullopt,
         .read_by = "Tovik_Barrik.radtemp.1: module variable"},
        {.token = token_radiator_temperature,
         .name = "radiator temperature",
         .form = number,
         .unit = "",
         .meaning = "the dial shows a tenth of it plus 40 as °C (600: 100 °C)",
         .shown = ShownAs{.factor = 0.1, .offset = 40, .low = 0, .high = 160, .unit = "°C"},
         .read_by = "Tovik_Barrik.radtemp.1: needle"},
    };
    return table;
}

const std::vector<KeyEventName>& key_event_names() {
    // Entries whose `sets` is token_none are sent by gauges or the host but change no variable in
    // the built-in simulation. Simulation::event_variables filters these out.
    static const std::vector<KeyEventName> table = {
        {.id = key_com_word,
         .name = "COM frequency set",
         .sent_by = "Tovik.Vessa.com knobs",
         .value = "the whole COM word",
         .sets = token_com_word},
        {.id = key_adf_inner_word,
         .name = "ADF inner frequency set",
         .sent_by = "Tovik.Vessa.adf hundreds, tens and units knobs",
         .value = "the whole inner word",
         .sets = token_adf_inner_word},
        {.id = key_adf_button,
         .name = "ADF button",
         .sent_by = "the host, from the Tovik.Vessa.adf button's area",
         .value = "0",
         .sets = token_none},
        {.id = key_toggle_switch,
         .name = "toggle switch",
         .sent_by = "Vantle2, on every click",
         .value = "0",
         .sets = token_none},
        {.id = key_adf_outer_word,
         .name = "ADF outer frequency set",
         .sent_by = "Tovik.Vessa.adf thousands and tenths knobs",
         .value = "the whole outer word",
         .sets = token_adf_outer_word},
    };
    return table;
}

// A linear scan in table order, so where two entries share a token the first one wins. An unknown
// token gives nullptr rather than throwing.
const TokenName* token_name(std::uint32_t token) {
    for (const auto& entry : token_names())
        if (entry.token == token) return &entry;
    return nullptr;
}

const KeyEventName* key_event_name(std::uint32_t id) {
    for (const auto& entry : key_event_names())
        if (entry.id == id) return &entry;
    return nullptr;
}

std::string number_text(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.10g", value);
    // Only the exact text "-0" is rewritten, so a negative zero prints without its sign; a tiny
    // negative such as -1e-20 keeps its sign.
    return std::string(text) == "-0" ? "0" : text;
}

std::string token_label(std::uint32_t token) {
    const TokenName* entry = token_name(token);
    return entry ? hex(token) + " (" + entry->name + ")" : hex(token);
}

std::optional<std::string> key_event_effect(std::uint32_t id) {
    const KeyEventName* entry = key_event_name(id);
    // Both unknown events and known events that set nothing give nothing, which lets callers fall
    // back to a panel's rules.
    if (!entry || entry->sets == token_none) return std::nullopt;
    return "sets " + token_label(entry->sets) + " to the value sent";
}

std::optional<std::string> shown_text(std::uint32_t token, double value) {
    const TokenName* entry = token_name(token);
    if (!entry || !entry->shown) return std::nullopt;
    const ShownAs& shown = *entry->shown;
    // The product, then the offset, then the clamp. For example, radiator temperature 600 gives
    // 600 × 0.1 + 40 = 100, shown as "100 °C", while 2000 gives 240 and is held at 160.
    double at = std::clamp(value * shown.factor + shown.offset, shown.low, shown.high);
    return number_text(at) + " " + shown.unit;
}

std::string catalogue_markdown() {
    std::string out = "| token | name | form | what it is | the gauge shows | read by |\n|---|---|---|---|---|---|\n";
    for (const auto& entry : token_names()) {
        std::string shown = "";
        // Tokens without a ShownAs leave the column empty. The offset part appears only when the
        // offset is non-zero: airspeed reads "× 1.85 km/h, 0 to 450" and radiator temperature
        // reads "× 0.1 + 40 °C, 0 to 160".
        if (entry.shown)
            shown = "× " + number_text(entry.shown->factor) +
                    (entry.shown->offset ? " + " + number_text(entry.shown->offset) : std::string()) + " " +
                    entry.shown->unit + ", " + number_text(entry.shown->low) + " to " +
                    number_text(entry.shown->high);
        out += "| `" + hex(entry.token) + "` | " + entry.name + " | " +
               (entry.form == VariableForm::word ? "word" : "number") + (*entry.unit ? std::string(", ") + entry.unit : "") +
               " | " + entry.meaning + " | " + shown + " | " + entry.read_by + " |\n";
    }
    out += "\n| key event | name | sent by | value | the simulation |\n|---|---|---|---|---|\n";
    for (const auto& entry : key_event_names())
        out += "| `" + hex(entry.id) + "` | " + entry.name + " | " + entry.sent_by + " | " + entry.value + " | " +
               key_event_effect(entry.id).value_or("nothing (a panel's rules may act on it)") + " |\n";
    return out;
}

std::optional<std::uint32_t> number_from_text(std::string_view text) {
    // The text must be longer than two characters to count as hex, so a bare "0x" falls to the
    // decimal path and is rejected there by the leading-zero test.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string_view digits = hex ? text.substr(2) : text;
    // At most eight hex digits or ten decimal digits. A decimal number may not start with 0 unless
    // it is exactly "0", so "010" is rejected, while hex keeps its leading zeros ("0x0015").
    if (digits.empty() || digits.size() > (hex ? 8u : 10u) || (!hex && digits.size() > 1 && digits[0] == '0'))
        return std::nullopt;
    unsigned long long number = 0;
    // from_chars accepts no sign and no second prefix. In "0x0x1" it stops at the x, and the end
    // test below rejects the text.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, hex ? 16 : 10);
    // Ten decimal digits can still overflow 32 bits, so "4294967296" is rejected here while
    // "4294967295" passes.
    if (error != std::errc() || end != digits.data() + digits.size() || number > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

// ---------------------------------------------------------------------------
// The simulation.
// ---------------------------------------------------------------------------
const std::vector<EventVariable>& Simulation::event_variables() {
    // The lambda runs once and keeps the catalogue's event order. It uses the same token_none test
    // as variable_set_by, so the two always agree.
    static const std::vector<EventVariable> table = [] {
        std::vector<EventVariable> sets;
        for (const auto& entry : key_event_names())
            if (entry.sets != token_none) sets.push_back({entry.id, entry.sets});
        return sets;
    }();
    return table;
}

std::optional<std::uint32_t> Simulation::variable_set_by(std::uint32_t event_id) {
    const KeyEventName* entry = key_event_name(event_id);
    if (!entry || entry->sets == token_none) return std::nullopt;
    return entry->sets;
}

void Simulation::key_event(std::uint32_t event_id, std::uint32_t value) {
    // Every event is recorded, including unknown ones and ones that set nothing. set_word stores
    // the 32-bit value exactly, as both word and number, so a frequency word such as 0x2270
    // reaches the gauge unchanged.
    events_.push_back({event_id, value});
    if (auto token = variable_set_by(event_id)) variables_.set_word(*token, value);
}

}  // namespace host
