/*
 * Turns a trace entry into a JSON object with its kind, call, arguments in hex and detail, adding
 * the catalogue's name for a key event's or variable's first argument; to_json gives that object
 * as one line.
 */
#include "trace.h"

#include "defect.h"
#include "json.h"
#include "simulation.h"

namespace host {

Json trace_json(const TraceEntry& entry) {
    Json line = Json::object();
    line["kind"] = trace_kind_name(entry.kind);
    line["call"] = entry.call;
    Json args = Json::array();
    for (std::uint32_t arg : entry.args) args.push_back(hex(arg));
    line["args"] = args;
    // Key events and variables by the catalogue's names.
    if (entry.kind == TraceKind::key_event && !entry.args.empty()) {
        if (const KeyEventName* name = key_event_name(entry.args[0])) line["name"] = name->name;
        // Every key event gets an "effect", even one with no catalogue name.
        line["effect"] = key_event_effect(entry.args[0]).value_or("nothing in the built-in simulation");
    }
    if (entry.kind == TraceKind::variable && !entry.args.empty())
        if (const TokenName* name = token_name(entry.args[0])) line["name"] = name->name;
    if (!entry.detail.empty()) line["detail"] = entry.detail;
    return line;
}

std::string to_json(const TraceEntry& entry) { return json_line(trace_json(entry)); }

}  // namespace host
