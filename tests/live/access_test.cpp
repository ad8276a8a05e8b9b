// Who may reach the live panel, decided per request (the server's gate and
// the tokens the API reads); the same cases over HTTP are in api_test.mjs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "access.h"
#include "routes.h"

namespace {

using host::live::AccessRequest;
using host::live::AccessRules;
using host::live::check_access;

// loopback is bound to the loopback address on port 8098, with one extra allowed host name and an
// empty token. off_loopback is bound to another address and has a token, which the table shows
// every request to it must then present.
const AccessRules loopback = AccessRules::for_server(8098, {"127.0.0.1"}, {"panel.test"}, "");
const AccessRules off_loopback = AccessRules::for_server(8098, {"192.0.2.7"}, {}, "s3cret");

struct Case {
    const char* name;
    // A reference to one of the two namespace-scope rule sets above, which outlive the table.
    const AccessRules& rules;
    AccessRequest request;
    // 0 lets the request through; any other value is the status the gate answers with: 403 for
    // Host, Origin or Sec-Fetch-Site, 415 for a body's type, 401 for a missing or wrong token.
    int status;
};

// Short name for std::nullopt, used in the request's optional positions in the table.
constexpr auto no = std::nullopt;

// By position, as the case names show, a request is: method, target, Host, Origin, Sec-Fetch-Site,
// Content-Type, Cookie, Authorization, and whether there is a body. Host must name a bound
// address, localhost or a listed name with the server's port, compared without case. A trailing
// dot, a subdomain or an added suffix is refused, and IPv6 needs brackets. Host is checked before
// the token, so the right token with a foreign Host still gets 403.
const Case cases[] = {
    {"127.0.0.1 with the port", loopback, {"GET", "/", "127.0.0.1:8098"}, 0},
    {"127.0.0.1 with another port", loopback, {"GET", "/", "127.0.0.1:8099"}, 403},
    {"127.0.0.1 without a port", loopback, {"GET", "/", "127.0.0.1"}, 403},
    {"localhost", loopback, {"GET", "/", "localhost:8098"}, 0},
    {"LOCALHOST, names are without case", loopback, {"GET", "/", "LOCALHOST:8098"}, 0},
    {"localhost. (the root's dot)", loopback, {"GET", "/", "localhost.:8098"}, 403},
    {"localhost.evil.example", loopback, {"GET", "/", "localhost.evil.example:8098"}, 403},
    {"127.0.0.1.evil.example", loopback, {"GET", "/", "127.0.0.1.evil.example:8098"}, 403},
    {"[::1]", loopback, {"GET", "/", "[::1]:8098"}, 0},
    {"::1 without brackets", loopback, {"GET", "/", "::1:8098"}, 403},
    {"an allowed name", loopback, {"GET", "/", "panel.test:8098"}, 0},
    {"an allowed name's subdomain", loopback, {"GET", "/", "x.panel.test:8098"}, 403},
    {"empty Host", loopback, {"GET", "/", ""}, 403},
    {"no Host", loopback, {"GET", "/", no}, 403},
    {"own origin", loopback, {"POST", "/api/set", "127.0.0.1:8098", "http://127.0.0.1:8098"}, 0},
    {"another port's origin", loopback, {"POST", "/api/set", "127.0.0.1:8098", "http://127.0.0.1:8099"}, 403},
    {"origin null", loopback, {"POST", "/api/set", "127.0.0.1:8098", "null"}, 403},
    {"https origin", loopback, {"POST", "/api/set", "127.0.0.1:8098", "https://127.0.0.1:8098"}, 403},
    {"a read from another origin", loopback, {"GET", "/api/state", "127.0.0.1:8098", "http://evil.example"}, 403},
    {"Sec-Fetch-Site same-origin", loopback, {"GET", "/api/state", "127.0.0.1:8098", no, "same-origin"}, 0},
    {"Sec-Fetch-Site none (typed)", loopback, {"GET", "/", "127.0.0.1:8098", no, "none"}, 0},
    {"Sec-Fetch-Site same-site", loopback, {"GET", "/api/frame.png", "127.0.0.1:8098", no, "same-site"}, 403},
    {"Sec-Fetch-Site cross-site", loopback, {"GET", "/api/frame.png", "127.0.0.1:8098", no, "cross-site"}, 403},
    {"JSON", loopback, {"POST", "/api/set", "127.0.0.1:8098", no, no, "application/json", no, no, true}, 0},
    {"JSON; charset",
     loopback,
     {"POST", "/api/set", "127.0.0.1:8098", no, no, "Application/JSON; charset=utf-8", no, no, true},
     0},
    {"text/plain", loopback, {"POST", "/api/set", "127.0.0.1:8098", no, no, "text/plain", no, no, true}, 415},
    {"a form",
     loopback,
     {"POST", "/api/set", "127.0.0.1:8098", no, no, "application/x-www-form-urlencoded", no, no, true},
     415},
    {"application/jsonp", loopback, {"POST", "/api/set", "127.0.0.1:8098", no, no, "application/jsonp", no, no, true}, 415},
    {"a body of no type", loopback, {"POST", "/api/set", "127.0.0.1:8098", no, no, no, no, no, true}, 415},
    {"no body, no type", loopback, {"POST", "/api/quit", "127.0.0.1:8098"}, 0},
    {"no token off loopback", off_loopback, {"GET", "/api/state", "192.0.2.7:8098"}, 401},
    {"the token in the query", off_loopback, {"GET", "/api/state?token=s3cret", "192.0.2.7:8098"}, 0},
    {"a wrong token", off_loopback, {"GET", "/api/state?token=s3creT", "192.0.2.7:8098"}, 401},
    {"a token's prefix", off_loopback, {"GET", "/api/state?token=s3cre", "192.0.2.7:8098"}, 401},
    {"the token in the cookie",
     off_loopback,
     {"GET", "/api/state", "192.0.2.7:8098", no, no, no, "a=b; panelhost_token_8098=s3cret"},
     0},
    {"another port's cookie",
     off_loopback,
     {"GET", "/api/state", "192.0.2.7:8098", no, no, no, "panelhost_token_8099=s3cret"},
     401},
    {"the token as a bearer",
     off_loopback,
     {"GET", "/api/state", "192.0.2.7:8098", no, no, no, no, "Bearer s3cret"},
     0},
    {"the right token, a foreign Host", off_loopback, {"GET", "/?token=s3cret", "evil.example:8098"}, 403},
};

// Every refusal must also carry an error text, which is printed next to any status that does not
// match.
TEST(Access, TheTableOfRequests) {
    for (const Case& c : cases) {
        auto verdict = check_access(c.rules, c.request);
        EXPECT_EQ(verdict.status, c.status) << c.name << ": " << verdict.error;
        if (c.status != 0) EXPECT_FALSE(verdict.error.empty()) << c.name;
    }
    // token_from_query is set only when the token came from the query string; a token from the
    // cookie leaves it false.
    EXPECT_TRUE(check_access(off_loopback, {"GET", "/?token=s3cret", "192.0.2.7:8098"}).token_from_query);
    EXPECT_FALSE(check_access(off_loopback, {"GET", "/", "192.0.2.7:8098", no, no, no, "panelhost_token_8098=s3cret"})
                     .token_from_query);
}

// On port 80 a Host with or without ":80" passes, localhost passes even though only IPv6 addresses
// are bound, and a bound IPv6 address matches in brackets.
TEST(Access, HostsOnPort80AndIPv6Binds) {
    auto rules = AccessRules::for_server(80, {"::1", "fd00::5"}, {}, "");
    for (const char* host : {"localhost", "localhost:80", "[fd00::5]:80", "[fd00::5]"})
        EXPECT_EQ(check_access(rules, {"GET", "/", host}).status, 0) << host;
}

// without_token removes the token parameter and its separator, and drops the "?" when nothing is
// left. random_token gives 48 characters, and two calls give different tokens.
TEST(Access, TheTokenLeavesTheAddress) {
    EXPECT_EQ(host::live::without_token("/?token=abc"), "/");
    EXPECT_EQ(host::live::without_token("/x?a=1&token=abc&b=2"), "/x?a=1&b=2");
    EXPECT_EQ(host::live::without_token("/x"), "/x");
    auto a = host::live::random_token(), b = host::live::random_token();
    EXPECT_EQ(a.size(), 48u);
    EXPECT_NE(a, b);
}

struct Word {
    const char* name;
    // A JSON value, so that both strings and JSON numbers are tried.
    nlohmann::json value;
    std::optional<std::uint32_t> expected;
};

// parse_word accepts hex or decimal text, or a whole JSON number, up to 32 bits. The NUL case is
// built with an explicit length of 9, so the bytes after the NUL are kept rather than ending the
// string there.
TEST(Access, TokensAreReadStrictly) {
    const Word words[] = {
        {"hex", "0x3D", 0x3D},
        {"upper X", "0X3d", 0x3D},
        {"decimal", "61", 61},
        {"zero", "0", 0},
        {"a number", 61, 61},
        {"the largest word", "0xFFFFFFFF", 0xFFFFFFFFu},
        {"a NUL and more", std::string("0x3D\0junk", 9), std::nullopt},
        {"a leading space", " 0x10", std::nullopt},
        {"a trailing space", "0x10 ", std::nullopt},
        {"a leading zero (octal in C)", "010", std::nullopt},
        {"a sign", "+16", std::nullopt},
        {"a negative", "-1", std::nullopt},
        {"0x alone", "0x", std::nullopt},
        {"nine hex digits", "0x100000000", std::nullopt},
        {"over a word", "4294967296", std::nullopt},
        {"empty", "", std::nullopt},
        {"a fraction", 1.5, std::nullopt},
    };
    for (const Word& w : words) {
        std::optional<std::uint32_t> got;
        try {
            // A refusal throws invalid_argument; it is caught, and got is left empty for the
            // comparison below.
            got = host::live::parse_word(w.value, "token");
        } catch (const std::invalid_argument&) {
        }
        EXPECT_EQ(got, w.expected) << w.name;
    }
}

}  // namespace
