// Who may reach the live panel. The server is a local tool: a browser on
// this machine runs other sites' pages too, and any of them may send it
// requests (a form, an image, a fetch in no-cors mode) or reach it under a
// name of its own that resolves to 127.0.0.1 (DNS rebinding). So every
// request must name this server in its Host, a request sent from another
// site's page is refused, POST bodies are JSON only (which no form and no
// no-cors fetch can send), and off loopback a secret token is needed too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::live {

struct AccessRules {
    // Every Host value accepted, exactly ("127.0.0.1:8098", "[::1]:8098").
    std::vector<std::string> hosts;
    // Empty: no token needed (loopback, or --no-token).
    std::string token;
    // The cookie that keeps the token in the page ("panelhost_token_8098").
    std::string cookie_name;

    // The hosts for a server on `port`: the loopback names, the bind
    // address, and each `allowed` name, each with the port (and alone on
    // port 80, where browsers leave the port out).
    static AccessRules for_server(unsigned short port, const std::vector<std::string>& bind_names,
                                  const std::vector<std::string>& allowed, std::string token);
};

// What the gate needs of a request; each header is absent when the request
// has none.
struct AccessRequest {
    std::string_view method;
    std::string_view target;
    std::optional<std::string_view> host;
    std::optional<std::string_view> origin;
    std::optional<std::string_view> fetch_site;  // Sec-Fetch-Site
    std::optional<std::string_view> content_type;
    std::optional<std::string_view> cookie;
    std::optional<std::string_view> authorization;
    bool has_body = false;
};

struct AccessVerdict {
    int status = 0;              // 0: served; else 401, 403 or 415
    std::string error;           // why, for {"error": ...}
    bool token_from_query = false;  // a right ?token=: keep it in the cookie
};

AccessVerdict check_access(const AccessRules& rules, const AccessRequest& request);

// The target without its query's token=... pair ("/?token=x" -> "/").
std::string without_token(std::string_view target);

// Whether a server bound to `address` can be reached from elsewhere (not a
// loopback address); throws std::invalid_argument for no address at all.
bool reachable_from_elsewhere(const std::string& address);

// This machine's own addresses but its loopback ones, as a Host names
// them (IPv6 ones in brackets), for a server bound to every address.
std::vector<std::string> this_machine_addresses();

// A random token of 48 hexadecimal digits, from the system's generator.
std::string random_token();

// The headers every answer carries.
struct SecurityHeader {
    const char* name;
    const char* value;
};
extern const SecurityHeader security_headers[5];

}  // namespace host::live
