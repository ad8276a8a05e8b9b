/*
 * Checks the body of an editor's request and returns a new object that holds only the members its
 * op uses, each one type- and range-checked. Every refusal throws std::invalid_argument through
 * `bad`, with a message naming the member. "save" needs nothing but its op, and every other op
 * also needs a window from 0 to 99.
 */
#include "edit_requests.h"

#include <stdexcept>
#include <string>

#include "panel_limits.h"

namespace host::live {

using nlohmann::json;

namespace {

// Declared [[noreturn]] so the checks below can call it where a return would otherwise be needed.
[[noreturn]] void bad(const std::string& why) { throw std::invalid_argument(why); }

// A member that is missing, that is not an integer, or that lies outside low..high is refused. The
// int it returns is the checked value.
int whole(const json& body, const char* name, long long low, long long high) {
    auto found = body.find(name);
    if (found == body.end()) bad(std::string("\"") + name + "\" is missing");
    if (!found->is_number_integer()) bad(std::string("\"") + name + "\" must be a whole number");
    long long value = found->get<long long>();
    if (value < low || value > high)
        bad(std::string("\"") + name + "\" must be from " + std::to_string(low) + " to " + std::to_string(high));
    return static_cast<int>(value);
}

std::string text(const json& body, const char* name, std::size_t longest) {
    auto found = body.find(name);
    // An absent member and a member that is not text get the same message.
    if (found == body.end() || !found->is_string()) bad(std::string("\"") + name + "\" must be text");
    const std::string& value = found->get_ref<const std::string&>();
    if (value.size() > longest) bad(std::string("\"") + name + "\" is longer than " + std::to_string(longest) + " bytes");
    // One line of a panel file: no line break, and no ";" that would start a
    // comment in it.
    if (value.find_first_of("\r\n;") != std::string::npos || value.find('\0') != std::string::npos)
        bad(std::string("\"") + name + "\" must be one line without \";\"");
    return value;
}

// A gauge's key in its window: "gauge" and digits.
std::string gauge_key(const json& body) {
    std::string key = text(body, "gauge", 16);
    // Needs "gauge" followed by at least one character, all digits. "gauge" alone, "gauge2a" and
    // "gage02" are refused; the 16-byte limit caps the digit count at 11.
    bool digits = key.size() > 5 && key.find_first_not_of("0123456789", 5) == std::string::npos;
    if (key.rfind("gauge", 0) != 0 || !digits) bad("\"gauge\" must be a gauge's key, such as \"gauge02\"");
    return key;
}

}  // namespace

json checked_edit(const json& body) {
    std::string op = text(body, "op", 16);
    json out = {{"op", op}};
    if (op == "save") return out;
    out["window"] = whole(body, "window", 0, 99);
    constexpr int most_far = 4096;  // as far as a gauge line may place a gauge
    if (op == "gauge") {
        out["gauge"] = gauge_key(body);
        out["x"] = whole(body, "x", -most_far, most_far);
        out["y"] = whole(body, "y", -most_far, most_far);
        if (body.contains("width"))
            out["width"] = body["width"].is_null() ? json() : json(whole(body, "width", 1, most_far));
    } else if (op == "add") {
        std::string module = text(body, "module", 200);
        if (module.empty() || module.find_first_of("/\\:") != std::string::npos)
            bad("\"module\" must be a module's name in the gauges folder");
        out["module"] = module;
        // An added gauge defaults to 0, 0. Here a null width is treated like an absent one.
        out["x"] = body.contains("x") ? whole(body, "x", -most_far, most_far) : 0;
        out["y"] = body.contains("y") ? whole(body, "y", -most_far, most_far) : 0;
        if (body.contains("width") && !body["width"].is_null()) out["width"] = whole(body, "width", 1, most_far);
        if (body.contains("gauge")) out["gauge"] = gauge_key(body);
    } else if (op == "remove") {
        out["gauge"] = gauge_key(body);
    } else if (op == "window") {
        if (body.contains("width")) out["width"] = whole(body, "width", 1, panel_limits::most_window_side);
        if (body.contains("height")) out["height"] = whole(body, "height", 1, panel_limits::most_window_side);
        if (body.contains("position"))
            out["position"] = body["position"].is_null() ? json() : json(whole(body, "position", 0, 8));
        if (body.contains("background")) {
            std::string colour = text(body, "background", 7);
            bool hex = colour.size() == 7 && colour[0] == '#' &&
                       colour.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
            if (!hex) bad("\"background\" must be a colour such as \"#20242A\"");
            // Six hex digits read as base 16: "#20242A" gives 0x20242A, which is 2106410.
            out["background"] = std::stoul(colour.substr(1), nullptr, 16);
        }
        // Any text up to 260 bytes is accepted here, the empty string included.
        if (body.contains("bitmap")) out["bitmap"] = text(body, "bitmap", 260);
        if (body.contains("visible")) {
            if (!body["visible"].is_boolean()) bad("\"visible\" must be true or false");
            out["visible"] = body["visible"];
        }
        if (body.contains("ident")) out["ident"] = text(body, "ident", 100);
    } else {
        bad("\"op\" must be gauge, add, remove, window or save, not \"" + op + "\"");
    }
    return out;
}

}  // namespace host::live
