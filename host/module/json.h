// The host's JSON: nlohmann-json, with objects that keep their keys in the
// order written, so that reports read in a fixed order.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace host {

using Json = nlohmann::ordered_json;

// One line of JSON. Bytes that are not UTF-8 (a damaged module's strings)
// are replaced, never a reason to fail; everything outside ASCII is escaped.
std::string json_line(const Json& value);

// A number as JSON: whole numbers without a fraction ("40", not "40.0").
Json json_number(double value);

// The indented "key: value" form of a report, for reading.
std::string reading_text(const Json& value, int indent = 0);

}  // namespace host
