// The live panel's HTTP routes: the page's own files, and the API.
//
//   GET  /, /live.js, /record.js, /live.css, /favicon.svg   the page, from memory
//   GET  /api/state                 the panel, its variables, the frame
//   GET  /api/frame.png?window=N    a window's picture now
//   GET  /api/events                Server-Sent Events
//   GET  /api/log.jsonl             every event but frames, as JSON lines
//   POST /api/set     {"token": "0x3D", "value": 100}
//   POST /api/click   {"window": 0, "x": 494, "y": 398}
//   POST /api/sweep   {"token": "0x3D", "from": 0, "to": 240, "seconds": 4} or {"token": .., "stop": true}
//   POST /api/reload  {} for every gauge, or {"gauge": "gauge02", "window": 0}
//   POST /api/build   {"module": "X.gau", "state": "building"}, a build's report (build_reports.h)
//   POST /api/quit
//   GET  /api/modules               the modules an edit may add
//   POST /api/edit, /api/save       the editor's (edit_requests.h)
//   POST /api/record  {"snapshot": "NAME.png", "window": 0} or {"scenario": "NAME.toml", "steps": "..."}
//
// A request that cannot be used gets 400 and {"error": why}; an unknown
// path 404; a known path with another method 405.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "work_thread.h"
#include "live_panel.h"

namespace host::live {

struct HttpRequest {
    std::string method;
    std::string target;  // path and query
    std::string body;
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

HttpResponse json_response(int status, const nlohmann::json& body);

struct Routed {
    enum class Kind { answer, later, events } kind = Kind::answer;
    HttpResponse response;  // for `answer`
};

class Routes {
public:
    explicit Routes(LivePanel& panel) : panel_(panel) {}

    // Answers now, or later through `later` (called on another thread), or
    // turns the connection into an event stream.
    Routed route(const HttpRequest& request, std::function<void(HttpResponse)> later);

private:
    LivePanel& panel_;
    // Pictures are encoded here, never on the server's I/O thread.
    WorkThread pictures_;
};

// Reads a token or 32-bit word as JSON gives it: a whole number, or text
// in hexadecimal ("0x3D") or decimal. Throws std::invalid_argument.
std::uint32_t parse_word(const nlohmann::json& value, const char* what);

}  // namespace host::live
