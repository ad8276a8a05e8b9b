// The live panel's HTTP server (Boost.Beast over Asio, one I/O thread):
// keeps connections alive, bounds every request's size and time, and hands
// /api/events connections to the event hub.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "live_panel.h"

namespace host::live {

// Who may reach the server, besides the loopback names and the bind
// address (access.h).
struct Reach {
    std::vector<std::string> names;          // more names of this machine
    std::vector<std::string> allowed_hosts;  // --allow-host
    std::string token;                       // empty: none needed
};

class LiveServer {
public:
    // Listens on `bind`:`port`, or, when `next_free`, on the first free port
    // from there on; throws std::runtime_error when it cannot.
    LiveServer(LivePanel& panel, const std::string& bind, unsigned short port, bool next_free, const Reach& reach);
    ~LiveServer();

    unsigned short port() const;
    // Serves until a quit request, Ctrl-C, or stop().
    void run();
    void stop();

    struct State;  // the acceptor, connections, event hub and I/O context

private:
    std::unique_ptr<State> state_;
};

}  // namespace host::live
