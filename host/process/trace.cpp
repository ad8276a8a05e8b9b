#include "trace.h"

#include "defect.h"
#include "json.h"

namespace host {

Json trace_json(const TraceEntry& entry) {
    Json line = Json::object();
    line["kind"] = trace_kind_name(entry.kind);
    line["call"] = entry.call;
    Json args = Json::array();
    for (std::uint32_t arg : entry.args) args.push_back(hex(arg));
    line["args"] = args;
    if (!entry.detail.empty()) line["detail"] = entry.detail;
    return line;
}

std::string to_json(const TraceEntry& entry) { return json_line(trace_json(entry)); }

}  // namespace host
