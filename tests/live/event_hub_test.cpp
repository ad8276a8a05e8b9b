// The event hub's listeners on real loopback sockets: a listener closed
// while one of its writes is in flight (dropped for its backlog, or the
// server stopping) must not touch its queue when that write completes, nor
// let the bytes being written go.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <string>
#include <vector>

#include "sse.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using host::live::EventClient;
using host::live::EventHub;
using host::live::event_message;

struct Pair {
    asio::io_context io{1};
    tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    tcp::socket reader{io};
    tcp::socket served{io};
    Pair() {
        reader.connect(acceptor.local_endpoint());
        served = acceptor.accept();
    }
};

struct Race {
    const char* name;
    std::size_t event_bytes;  // what is in flight when the listener closes
    int polls_first;          // handlers run before the close
};

// A small write completes at once: its completion is queued when the close
// comes. A large one is still being written into a reader that never reads.
const Race races[] = {
    {"the header's write, completed, its handler queued", 0, 0},
    {"a frame's write, completed, its handler queued", 4 * 1024, 1},
    {"a 4 MB frame's write, still going", 4 * 1024 * 1024, 2},
};

TEST(EventHub, CloseDuringAWriteLeavesTheQueueAlone) {
    for (const Race& race : races) {
        for (int round = 0; round < 50; ++round) {
            Pair pair;
            EventHub hub([] { return std::string(R"({"type":"frame","keyframe":true})"); });
            auto listener = hub.add(std::move(pair.served));
            if (race.event_bytes) {
                auto event = event_message(std::string(race.event_bytes, 'x'));
                listener->push(event, false);
            }
            for (int i = 0; i < race.polls_first; ++i) pair.io.poll_one();
            listener->close();
            // Later pushes to a closed listener are ignored.
            listener->push(event_message("{}"), false);
            pair.io.run_for(std::chrono::seconds(2));
            ASSERT_TRUE(listener->closed()) << race.name;
            ASSERT_EQ(listener->backlog(), 0u) << race.name << ", round " << round;
            ASSERT_EQ(hub.size(), 0u) << race.name;
        }
    }
}

// The server stopping closes every listener while each may be writing.
TEST(EventHub, CloseAllWhileManyWrite) {
    asio::io_context io{1};
    tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    std::vector<tcp::socket> readers;
    EventHub hub([] { return std::string(R"({"type":"frame"})"); });
    for (int i = 0; i < 8; ++i) {
        readers.emplace_back(io).connect(acceptor.local_endpoint());
        hub.add(acceptor.accept());
    }
    for (int i = 0; i < 40; ++i) {
        hub.publish(event_message(std::string(64 * 1024 + i, 'f')), i % 2 == 0);
        io.poll_one();
    }
    hub.close_all();
    io.run_for(std::chrono::seconds(2));
    EXPECT_EQ(hub.size(), 0u);
}

// Past the most listeners, a new one takes the place of the oldest.
TEST(EventHub, ANewListenerTakesTheOldestsPlace) {
    asio::io_context io{1};
    tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    std::vector<tcp::socket> readers;
    EventHub hub([] { return std::string(R"({"type":"frame"})"); });
    std::vector<std::shared_ptr<EventClient>> listeners;
    for (std::size_t i = 0; i < EventHub::most_listeners + 3; ++i) {
        readers.emplace_back(io).connect(acceptor.local_endpoint());
        listeners.push_back(hub.add(acceptor.accept()));
    }
    EXPECT_EQ(hub.size(), EventHub::most_listeners);
    for (std::size_t i = 0; i < listeners.size(); ++i)
        EXPECT_EQ(listeners[i]->closed(), i < 3) << "listener " << i;
    io.run_for(std::chrono::milliseconds(200));
    hub.close_all();
    io.run_for(std::chrono::milliseconds(200));
}

}  // namespace
