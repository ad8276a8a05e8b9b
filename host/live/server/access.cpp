/*
 * Decides whether an HTTP request may reach the live panel and provides the address, token and
 * header helpers the server needs. for_server builds the exact list of accepted Host values and
 * the cookie name once per port. check_access then runs each request through Host, Sec-Fetch-Site,
 * Origin, token and Content-Type checks in that order, and the first failure decides the status.
 * The _CRT_RAND_S define must come before <stdlib.h>, or rand_s is not declared.
 */
#define _CRT_RAND_S  // rand_s: the system's own generator (RtlGenRandom)
#include <stdlib.h>

#include "access.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace host::live {

namespace {

// Sizes are compared first, so std::equal never reads past b. Characters go through unsigned char
// because std::tolower of a negative char is undefined.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Trims only spaces and tabs, the whitespace HTTP allows around header values, and returns a view
// into the same text.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Compares in a time that does not depend on where they first differ.
bool same_secret(std::string_view given, std::string_view secret) {
    // A length mismatch returns at once. Equal lengths always loop over every byte.
    if (given.size() != secret.size()) return false;
    // The OR of each byte's XOR stays 0 only if every byte matches.
    unsigned char differ = 0;
    for (std::size_t i = 0; i < secret.size(); ++i)
        differ |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return differ == 0;
}

// The value of `name` among `separator`-separated name=value pairs.
std::optional<std::string_view> pair_value(std::string_view pairs, char separator, std::string_view name) {
    // Returns the first pair whose name matches exactly, case-sensitively, after trimming; pairs
    // without '=' are skipped. For example, "a=1; panelhost_token_8098=abc" with ';' gives "abc".
    // The value is not decoded.
    while (!pairs.empty()) {
        std::size_t end = pairs.find(separator);
        std::string_view pair = trimmed(pairs.substr(0, end));
        std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name) return pair.substr(equals + 1);
        if (end == std::string_view::npos) break;
        pairs.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// Everything after the first '?', or empty when there is none.
std::string_view query_of(std::string_view target) {
    std::size_t question = target.find('?');
    return question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
}

}  // namespace

AccessRules AccessRules::for_server(unsigned short port, const std::vector<std::string>& bind_names,
                                    const std::vector<std::string>& allowed, std::string token) {
    AccessRules rules;
    std::string suffix = ":" + std::to_string(port);
    auto add = [&](const std::string& name) {
        if (name.empty()) return;
        // An IPv6 address is written in brackets in a Host.
        std::string host = name.find(':') != std::string::npos && name.front() != '[' ? "[" + name + "]" : name;
        for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The second form is empty unless the port is 80, and the empty test below drops it.
        for (std::string form : {host + suffix, port == 80 ? host : std::string()})
            if (!form.empty() && std::find(rules.hosts.begin(), rules.hosts.end(), form) == rules.hosts.end())
                rules.hosts.push_back(form);
    };
    for (const char* name : {"localhost", "127.0.0.1", "[::1]"}) add(name);
    for (const auto& name : bind_names) add(name);
    for (const auto& name : allowed) add(name);
    rules.token = std::move(token);
    rules.cookie_name = "panelhost_token_" + std::to_string(port);
    return rules;
}

// The checks run in a fixed order and the first failure is returned. A rebound name is therefore
// refused with 403 even when it carries the right token. When every check passes, the verdict has
// status 0.
AccessVerdict check_access(const AccessRules& rules, const AccessRequest& request) {
    auto refuse = [](int status, std::string why) { return AccessVerdict{status, std::move(why), false}; };
    if (!request.host) return refuse(403, "the request has no Host header");
    std::string host(*request.host);
    // The list in rules.hosts is lowercase, so the Host is lowercased before the exact match, port
    // included.
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(rules.hosts.begin(), rules.hosts.end(), host) == rules.hosts.end())
        return refuse(403, "Host \"" + std::string(*request.host) +
                               "\" is not this server's (panelhost live --allow-host NAME accepts a name)");

    // A page of another site may send requests here, but not read the
    // answers; it must not change anything either.
    if (request.fetch_site && *request.fetch_site != "same-origin" && *request.fetch_site != "none")
        return refuse(403, "a request from another site's page (Sec-Fetch-Site: " + std::string(*request.fetch_site) +
                               ") is refused");
    if (request.origin && !equal_ignoring_case(*request.origin, "http://" + host))
        return refuse(403, "a request from the page of another origin (" + std::string(*request.origin) +
                               ") is refused");

    AccessVerdict verdict;
    // An empty token skips all three token sources.
    if (!rules.token.empty()) {
        bool known = false;
        if (request.authorization) {
            std::string_view value = trimmed(*request.authorization);
            // The scheme is matched case-insensitively and the token trimmed, so "bearer  abc "
            // yields "abc". The size must exceed 7 so that something follows "Bearer ".
            known = value.size() > 7 && equal_ignoring_case(value.substr(0, 7), "Bearer ") &&
                    same_secret(trimmed(value.substr(7)), rules.token);
        }
        // The cookie is tried only when the header did not match.
        if (!known && request.cookie) {
            auto value = pair_value(*request.cookie, ';', rules.cookie_name);
            known = value && same_secret(*value, rules.token);
        }
        // The query is tried last, so token_from_query is true only when neither the header nor
        // the cookie held the token.
        if (!known) {
            auto value = pair_value(query_of(request.target), '&', "token");
            known = value && same_secret(*value, rules.token);
            verdict.token_from_query = known;
        }
        if (!known)
            return refuse(401, "this server needs its token: open the address it printed (with ?token=...), or send "
                               "\"Authorization: Bearer TOKEN\"");
    }
    // A form or a no-cors fetch can send only text/plain, a form's types
    // and none: JSON needs a request the page's own origin may send.
    if (request.method == "POST" && request.has_body) {
        // A missing Content-Type counts as empty and fails the test below. Parameters after ';'
        // are dropped, so "application/json; charset=utf-8" passes.
        std::string_view type = request.content_type ? *request.content_type : std::string_view();
        type = trimmed(type.substr(0, type.find(';')));
        if (!equal_ignoring_case(type, "application/json"))
            return refuse(415, "a request's body must be JSON (Content-Type: application/json), not \"" +
                                   std::string(request.content_type ? *request.content_type : "none") + "\"");
    }
    return verdict;
}

// Rebuilds the query without each pair named token, including a bare "token", and drops empty
// pairs. The first kept pair gets '?' and the rest '&', so "/a?x=1&token=t&&y=2" becomes
// "/a?x=1&y=2". When no pair is kept, no '?' remains.
std::string without_token(std::string_view target) {
    std::size_t question = target.find('?');
    if (question == std::string_view::npos) return std::string(target);
    std::string kept(target.substr(0, question));
    std::string_view query = target.substr(question + 1);
    char separator = '?';
    while (true) {
        std::size_t end = query.find('&');
        std::string_view pair = query.substr(0, end);
        if (!pair.empty() && pair.substr(0, pair.find('=')) != "token") {
            kept += separator;
            kept += pair;
            separator = '&';
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return kept;
}

bool reachable_from_elsewhere(const std::string& address) {
    boost::system::error_code error;
    auto parsed = boost::asio::ip::make_address(address, error);
    if (error) throw std::invalid_argument("--bind " + address + " is not an address");
    return !parsed.is_loopback();
}

std::vector<std::string> this_machine_addresses() {
    std::vector<std::string> names;
    // The buffer starts at 16 KiB. On ERROR_BUFFER_OVERFLOW, GetAdaptersAddresses stores the
    // needed size in `size`, and the next try resizes to it. There are at most three tries, since
    // the adapter list can grow between calls. Any other failure gives an empty list.
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int tries = 0; tries < 3 && result == ERROR_BUFFER_OVERFLOW; ++tries) {
        buffer.resize(size);
        result = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                      nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) return names;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
        for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            boost::asio::ip::address parsed;
            if (address->sa_family == AF_INET) {
                const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
                // s_addr is in network byte order, while make_address_v4 takes the number in host
                // order.
                parsed = boost::asio::ip::make_address_v4(ntohl(v4->sin_addr.s_addr));
            } else if (address->sa_family == AF_INET6) {
                const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
                boost::asio::ip::address_v6::bytes_type bytes;
                std::copy(std::begin(v6->sin6_addr.s6_addr), std::end(v6->sin6_addr.s6_addr), bytes.begin());
                auto ip6 = boost::asio::ip::make_address_v6(bytes);
                // A link-local address needs its zone, which no Host carries.
                if (ip6.is_link_local()) continue;
                parsed = ip6;
            } else {
                continue;
            }
            // Loopback names are already added by for_server, and an unspecified address names no
            // host.
            if (parsed.is_loopback() || parsed.is_unspecified()) continue;
            std::string name = parsed.to_string();
            // Bracketed to match how a Host header writes an IPv6 address, as AccessRules stores
            // it.
            if (parsed.is_v6()) name = "[" + name + "]";
            // An address listed under two adapters is kept once.
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
    }
    // IPv4 first: the address printed is the first.
    std::stable_partition(names.begin(), names.end(), [](const std::string& name) { return name.front() != '['; });
    // The IPv4-first partition keeps each group in its adapter order.
    return names;
}

// Six 32-bit values at 8 hex digits each make 48 digits. Nibbles are taken low first, so the value
// 0x12 gives "21000000". It throws if rand_s fails.
std::string random_token() {
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (int word = 0; word < 6; ++word) {
        unsigned int value = 0;
        if (rand_s(&value) != 0) throw std::runtime_error("the system gave no random numbers for the token");
        for (int nibble = 0; nibble < 8; ++nibble) token += digits[(value >> (nibble * 4)) & 15];
    }
    return token;
}

// No inline script or style anywhere: the page's own files only, its
// cursors as data: pictures, never inside another site's frame.
const SecurityHeader security_headers[5] = {
    {"Content-Security-Policy",
     "default-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'none'; form-action 'self'; "
     "frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
};

}  // namespace host::live
