// The record of everything the host was asked to do and did, in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flight_recorder.h"

namespace host {

struct TraceEntry {
    TraceKind kind = TraceKind::service;
    std::string call;                 // routine, service, callback or event name
    std::vector<std::uint32_t> args;  // 32-bit arguments as passed
    std::string detail;               // a result or text, where there is one

    bool operator==(const TraceEntry&) const = default;
};

std::string to_json(const TraceEntry& entry);  // one JSON line

}  // namespace host
