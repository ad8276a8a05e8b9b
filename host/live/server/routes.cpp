/*
 * Turns each HTTP request into an answer now, an answer later, or the event stream. The page's own
 * files are served by their exact names. API paths are checked against a table of path and method;
 * their bodies are then checked here and handed to the panel with submit, and reply_later turns
 * the resulting Answer into a JSON response. Making a PNG and writing record files go to the
 * pictures queue instead. A bad request, including one that raises a json exception, is answered
 * with 400 and the reason.
 */
#include "routes.h"

#include <cerrno>
#include <charconv>
#include <string_view>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "build_reports.h"
#include "edit_requests.h"
#include "page_assets.h"
#include "record_files.h"
#include "simulation.h"
#include "variable_store.h"

namespace host::live {

using nlohmann::json;

namespace {

// It derives from std::invalid_argument so that route's catch turns it into a 400.
struct BadRequest : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

HttpResponse error_response(int status, const std::string& message) { return json_response(status, {{"error", message}}); }

json body_object(const HttpRequest& request, bool empty_allowed) {
    // A body of only spaces, tabs and line breaks counts as empty. Routes that allow that get an
    // empty object.
    if (request.body.empty() || request.body.find_first_not_of(" \t\r\n") == std::string::npos) {
        if (empty_allowed) return json::object();
        throw BadRequest("the request needs a JSON object as its body");
    }
    // The body is parsed without exceptions, so bad JSON is told apart from JSON that is not an
    // object.
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded()) throw BadRequest("the body is not JSON");
    if (!body.is_object()) throw BadRequest("the body must be a JSON object");
    return body;
}

const json& member(const json& body, const char* name) {
    auto found = body.find(name);
    if (found == body.end()) throw BadRequest(std::string("\"") + name + "\" is missing");
    return *found;
}

// Only JSON integers count, and the range is checked in long long before narrowing to int. For
// example, "x": 640 in a window 640 wide is refused, since its last column is 639.
int whole_number(const json& body, const char* name, long long low, long long high) {
    const json& value = member(body, name);
    if (!value.is_number_integer()) throw BadRequest(std::string("\"") + name + "\" must be a whole number");
    long long number = value.get<long long>();
    if (number < low || number > high)
        throw BadRequest(std::string("\"") + name + "\" must be from " + std::to_string(low) + " to " +
                         std::to_string(high));
    return static_cast<int>(number);
}

// NaN and infinities are refused, so no such value reaches the panel.
double finite_number(const json& body, const char* name) {
    const json& value = member(body, name);
    if (!value.is_number()) throw BadRequest(std::string("\"") + name + "\" must be a number");
    double number = value.get<double>();
    if (!std::isfinite(number)) throw BadRequest(std::string("\"") + name + "\" must be finite");
    return number;
}

// The query's value for `name`, if the target has one.
std::optional<std::string> query_value(const std::string& target, const std::string& name) {
    // Without a '?' there is no query. Names are compared exactly, without percent decoding, and
    // the first match wins: with "?window=2&x", "window" gives "2" and "x" gives an empty string.
    std::size_t question = target.find('?');
    if (question == std::string::npos) return std::nullopt;
    std::string query = target.substr(question + 1);
    std::size_t at = 0;
    // The <= also reads the empty piece after a trailing '&'. After the last piece, at passes the
    // end and the loop stops.
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(at, end - at);
        std::size_t equals = pair.find('=');
        if (pair.substr(0, equals) == name) return equals == std::string::npos ? "" : pair.substr(equals + 1);
        at = end + 1;
    }
    return std::nullopt;
}

}  // namespace

HttpResponse json_response(int status, const json& body) {
    HttpResponse response;
    response.status = status;
    response.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return response;
}

// Accepts a JSON integer from 0 to 0xFFFFFFFF, or text that number_from_text can read, such as
// "0x3D". A negative number, a fraction or any other type is refused.
std::uint32_t parse_word(const json& value, const char* what) {
    if (value.is_number_integer()) {
        long long number = value.get<long long>();
        if (number < 0 || number > 0xFFFFFFFFll)
            throw BadRequest(std::string("\"") + what + "\" must be from 0 to 0xFFFFFFFF");
        return static_cast<std::uint32_t>(number);
    }
    if (value.is_string())
        if (auto number = number_from_text(value.get_ref<const std::string&>())) return *number;
    throw BadRequest(std::string("\"") + what + "\" must be a whole number or text such as \"0x3D\"");
}

Routed Routes::route(const HttpRequest& request, std::function<void(HttpResponse)> later) {
    // The query is cut off before the path is matched.
    std::string path = request.target.substr(0, request.target.find('?'));
    auto answer = [](HttpResponse response) { return Routed{Routed::Kind::answer, std::move(response)}; };
    if (path.empty() || path[0] != '/')
        return answer(error_response(400, "the request's target must be a path from /, not \"" + path + "\""));
    auto wait = [] { return Routed{Routed::Kind::later, {}}; };
    // Whenever the panel's Answer comes, reply_later turns it into the JSON response that later
    // delivers.
    auto reply_later = [later](Answer result) { later(json_response(result.status, result.body)); };

    struct Route {
        const char* path;
        const char* method;
    };
    static const Route api[] = {
        {"/api/state", "GET"},  {"/api/frame.png", "GET"}, {"/api/events", "GET"}, {"/api/log.jsonl", "GET"},
        {"/api/set", "POST"},   {"/api/click", "POST"},    {"/api/sweep", "POST"}, {"/api/reload", "POST"},
        {"/api/quit", "POST"},  {"/api/key_event", "POST"}, {"/api/edit", "POST"},   {"/api/save", "POST"},
        {"/api/modules", "GET"}, {"/api/record", "POST"},    {"/api/build", "POST"},
    };
    const Route* known = nullptr;
    for (const auto& route : api)
        if (path == route.path) known = &route;
    if (!known) {
        // Nothing but the page's own files, by their exact names.
        const PageAsset* asset = path.rfind("/api/", 0) == 0 ? nullptr : find_page_asset(path == "/" ? "/index.html" : path);
        if (!asset) return answer(error_response(404, "no such route: " + path));
        if (request.method != "GET" && request.method != "HEAD") {
            HttpResponse response = error_response(405, path + " takes GET, not " + request.method);
            response.headers.push_back({"Allow", "GET"});
            return answer(response);
        }
        HttpResponse response;
        response.content_type = asset->content_type;
        response.body.assign(reinterpret_cast<const char*>(asset->data), asset->size);
        // no-cache makes the browser check again before it uses a stored copy.
        response.headers.push_back({"Cache-Control", "no-cache"});
        return answer(response);
    }
    // Each API path takes one method; any other gets 405, with that method in Allow.
    if (request.method != known->method) {
        HttpResponse response = error_response(405, path + " takes " + known->method + ", not " + request.method);
        response.headers.push_back({"Allow", known->method});
        return answer(response);
    }

    try {
        if (path == "/api/state") return answer(json_response(200, panel_.state()));
        if (path == "/api/events") return Routed{Routed::Kind::events, {}};
        if (path == "/api/log.jsonl") {
            HttpResponse response;
            response.content_type = "application/x-ndjson";
            response.body = panel_.log_lines();
            response.headers.push_back({"Content-Disposition", "attachment; filename=\"live-panel-log.jsonl\""});
            return answer(response);
        }
        if (path == "/api/frame.png") {
            int window = 0;
            // The window must be a whole decimal text from 0 to 99: "7" is read, while "7a", "-1"
            // and "100" are refused. Without it, the first window is shown.
            if (auto text = query_value(request.target, "window")) {
                char* end = nullptr;
                errno = 0;
                long number = std::strtol(text->c_str(), &end, 10);
                if (text->empty() || *end != '\0' || errno == ERANGE || number < 0 || number > 99)
                    throw BadRequest("window must be a window number, not \"" + *text + "\"");
                window = static_cast<int>(number);
            } else {
                window = panel_.first_window();
            }
            if (!panel_.has_window(window)) throw BadRequest("the panel has no window " + std::to_string(window));
            // The PNG is made on the pictures queue, not here. The window is looked up again there
            // and can still be answered with 400.
            pictures_.post([this, window, later] {
                auto png = panel_.window_png(window);
                if (!png) return later(error_response(400, "the panel has no window " + std::to_string(window)));
                HttpResponse response;
                response.content_type = "image/png";
                response.body = std::move(*png);
                response.headers.push_back({"Cache-Control", "no-store"});
                later(std::move(response));
            });
            return wait();
        }
        if (path == "/api/set") {
            json body = body_object(request, false);
            std::uint32_t token = parse_word(member(body, "token"), "token");
            if (token == 0) throw BadRequest("token 0 is no variable");
            const json& value = member(body, "value");
            double number = 0;
            // A word variable's value is read like a token, whole and from 0 to 0xFFFFFFFF; any
            // other variable takes any finite number.
            if (VariableStore::form_of(token) == VariableForm::word) {
                number = parse_word(value, "value");
            } else {
                number = finite_number(body, "value");
            }
            panel_.submit("set", {{"token", token}, {"value", number}}, reply_later);
            return wait();
        }
        if (path == "/api/click") {
            json body = body_object(request, false);
            int window = whole_number(body, "window", 0, 99);
            auto size = panel_.window_size(window);
            if (!size) throw BadRequest("the panel has no window " + std::to_string(window));
            int x = whole_number(body, "x", 0, size->first - 1);
            int y = whole_number(body, "y", 0, size->second - 1);
            panel_.submit("click", {{"window", window}, {"x", x}, {"y", y}}, reply_later);
            return wait();
        }
        if (path == "/api/sweep") {
            json body = body_object(request, false);
            std::uint32_t token = parse_word(member(body, "token"), "token");
            json arguments = {{"token", token}};
            // With "stop" true, only the token is sent. Otherwise from and to follow the token's
            // form, and seconds, 4 when absent, must be from 0.1 to 3600.
            if (body.value("stop", false)) {
                arguments["stop"] = true;
            } else if (VariableStore::form_of(token) == VariableForm::word) {
                arguments["from"] = parse_word(member(body, "from"), "from");
                arguments["to"] = parse_word(member(body, "to"), "to");
            } else {
                arguments["from"] = finite_number(body, "from");
                arguments["to"] = finite_number(body, "to");
            }
            if (!arguments.contains("stop")) {
                double seconds = body.contains("seconds") ? finite_number(body, "seconds") : 4.0;
                if (seconds < 0.1 || seconds > 3600) throw BadRequest("\"seconds\" must be from 0.1 to 3600");
                arguments["seconds"] = seconds;
            }
            panel_.submit("sweep", arguments, reply_later);
            return wait();
        }
        if (path == "/api/key_event") {
            json body = body_object(request, false);
            std::uint32_t id = parse_word(member(body, "id"), "id");
            if (id == 0) throw BadRequest("key event 0 is no key event");
            // Without "value", the key event is sent with 0.
            std::uint32_t value = body.contains("value") ? parse_word(body["value"], "value") : 0;
            panel_.submit("key_event", {{"id", id}, {"value", value}}, reply_later);
            return wait();
        }
        if (path == "/api/reload") {
            // An empty body is allowed and sends no arguments.
            json body = body_object(request, true);
            json arguments = json::object();
            if (body.contains("gauge")) {
                if (!body["gauge"].is_string()) throw BadRequest("\"gauge\" must be a gauge's key, such as \"gauge02\"");
                arguments["gauge"] = body["gauge"];
            }
            if (body.contains("window")) arguments["window"] = whole_number(body, "window", 0, 99);
            panel_.submit("reload", arguments, reply_later);
            return wait();
        }
        if (path == "/api/edit" || path == "/api/save") {
            json body = body_object(request, path == "/api/save");
            // /api/save accepts any body, even none, and always sends the op "save".
            if (path == "/api/save") body = {{"op", "save"}};
            panel_.submit("edit", checked_edit(body), reply_later);
            return wait();
        }
        if (path == "/api/modules") return answer(json_response(200, {{"modules", panel_.modules()}}));
        if (path == "/api/record") {
            // Encoded and written on the pictures' thread, as frames are.
            pictures_.post([this, body = body_object(request, false), later] {
                try {
                    Answer written = record_files(panel_, body);
                    later(json_response(written.status, written.body));
                } catch (const std::exception& error) {
                    later(error_response(400, error.what()));
                }
            });
            return wait();
        }
        if (path == "/api/build") {
            panel_.submit("build", build_report(body_object(request, false)), reply_later);
            return wait();
        }
        if (path == "/api/quit") {
            // Quitting also goes through submit and is answered like the other requests.
            panel_.submit("quit", json::object(), reply_later);
            return wait();
        }
    } catch (const std::invalid_argument& error) {
        return answer(error_response(400, error.what()));
    } catch (const json::exception& error) {
        return answer(error_response(400, error.what()));
    }
    return answer(error_response(404, "no such route: " + path));
}

}  // namespace host::live
