// Server-Sent Events to every page and script that listens on
// /api/events. Each listener has a queue of its own, written as fast as it
// reads: a slow listener skips frames (and gets a whole picture once it has
// caught up), one that falls far behind or goes away is dropped, and none
// ever holds up the panel or the others. Everything here runs on the
// server's one I/O thread.
#pragma once

#include <utility>

#include <boost/asio.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>

namespace host::live {

class EventHub;

class EventClient : public std::enable_shared_from_this<EventClient> {
public:
    EventClient(boost::asio::ip::tcp::socket socket, EventHub& hub);
    void start(std::string first);
    void push(const std::shared_ptr<const std::string>& event, bool droppable);
    void close();
    // Bytes queued and not yet written.
    std::size_t backlog() const { return queued_; }
    bool closed() const { return closed_; }

private:
    void write_next();
    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer write_timer_;
    EventHub& hub_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    std::size_t queued_ = 0;
    bool writing_ = false;
    bool skipped_frames_ = false;
    bool closed_ = false;
};

class EventHub {
public:
    // Frames a listener may be behind by before it skips them, and the
    // backlog past which it is dropped.
    static constexpr std::size_t skip_frames_over = 512 * 1024;
    static constexpr std::size_t drop_over = 16 * 1024 * 1024;
    // Past this many, a new listener takes the place of the oldest (a page
    // reconnects by itself), so that a page can always connect.
    static constexpr std::size_t most_listeners = 32;

    // `keyframe` gives an event with every window's whole picture.
    explicit EventHub(std::function<std::string()> keyframe) : keyframe_(std::move(keyframe)) {}

    // Takes the connection over once its request asked for events.
    std::shared_ptr<EventClient> add(boost::asio::ip::tcp::socket socket);
    void publish(const std::shared_ptr<const std::string>& event, bool droppable);
    // A comment line to every listener: one that has stopped reading fills
    // its socket's buffers even on an idle panel, and is dropped.
    void heartbeat();
    void remove(const std::shared_ptr<EventClient>& client) { clients_.remove(client); }
    void close_all();
    std::size_t size() const { return clients_.size(); }
    std::string keyframe() const { return keyframe_(); }

private:
    std::function<std::string()> keyframe_;
    std::list<std::shared_ptr<EventClient>> clients_;  // the oldest first
};

// One event as the stream carries it: "data: <json>\n\n".
std::shared_ptr<const std::string> event_message(const std::string& json);

}  // namespace host::live
