// The live panel's HTTP server (Boost.Beast over Asio, one I/O thread):
// keeps connections alive, bounds every request's size and time, and hands
// /api/events connections to the event hub.
#pragma once

#include <memory>
#include <string>

#include "live_panel.h"

namespace host::live {

class LiveServer {
public:
    // Listens on `bind`:`port`, or, when `next_free`, on the first free port
    // from there on; throws std::runtime_error when it cannot.
    LiveServer(LivePanel& panel, const std::string& bind, unsigned short port, bool next_free);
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
