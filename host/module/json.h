// The host's JSON: nlohmann-json, with objects that keep their keys in the
// order written, so that reports read in a fixed order.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace host {

using Json = nlohmann::ordered_json;

// One line of JSON. Bytes that are not UTF-8 (a damaged module's strings)
// are replaced, never a reason to fail; everything outside ASCII is escaped.
std::string json_line(const Json& value);

// A number as JSON: whole numbers without a fraction ("40", not "40.0").
Json json_number(double value);

// A variable's number as it travels between processes: a JSON number, or
// "nan", "inf" or "-inf", for which JSON has none. The reading throws
// std::invalid_argument for anything else.
nlohmann::json variable_number_json(double value);
double variable_number_of(const nlohmann::json& value);

// The indented "key: value" form of a report, for reading.
std::string reading_text(const Json& value, int indent = 0);

}  // namespace host
