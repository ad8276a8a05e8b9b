#include "sse.h"

#include <chrono>

#include "access.h"

namespace host::live {

namespace asio = boost::asio;

std::shared_ptr<const std::string> event_message(const std::string& json) {
    return std::make_shared<const std::string>("data: " + json + "\n\n");
}

EventClient::EventClient(asio::ip::tcp::socket socket, EventHub& hub)
    : socket_(std::move(socket)), write_timer_(socket_.get_executor()), hub_(hub) {}

void EventClient::start(std::string first) {
    std::string header =
        "HTTP/1.1 200 OK\r\nServer: panelhost live\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "Connection: close\r\nX-Accel-Buffering: no\r\n";
    for (const auto& field : security_headers) header += std::string(field.name) + ": " + field.value + "\r\n";
    header += "\r\n: live panel events\n\n";
    // A small send buffer, so that a listener that stops reading stops the
    // writes soon, and the write timer drops it.
    boost::system::error_code ignored;
    socket_.set_option(asio::socket_base::send_buffer_size(64 * 1024), ignored);
    push(std::make_shared<const std::string>(std::move(header)), false);
    push(event_message(first), false);
}

void EventClient::push(const std::shared_ptr<const std::string>& event, bool droppable) {
    if (closed_) return;
    if (droppable && (skipped_frames_ || queued_ > EventHub::skip_frames_over)) {
        // Behind: frames wait until the queue is empty, then one whole
        // picture replaces all that were skipped.
        skipped_frames_ = true;
        return;
    }
    if (queued_ + event->size() > EventHub::drop_over) {
        close();
        return;
    }
    queue_.push_back(event);
    queued_ += event->size();
    write_next();
}

void EventClient::write_next() {
    if (writing_ || closed_) return;
    if (queue_.empty()) {
        if (!skipped_frames_) return;
        skipped_frames_ = false;
        auto whole = event_message(hub_.keyframe());
        queue_.push_back(whole);
        queued_ += whole->size();
    }
    writing_ = true;
    // A listener that takes no bytes for this long is gone.
    write_timer_.expires_after(std::chrono::seconds(15));
    write_timer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
        if (!error) self->close();
    });
    // The handler holds the bytes being written: close() empties the queue
    // while a write may still be in flight.
    auto writing = queue_.front();
    asio::async_write(socket_, asio::buffer(*writing),
                      [self = shared_from_this(), writing](boost::system::error_code error, std::size_t) {
                          self->writing_ = false;
                          // Closed meanwhile (dropped, or the server
                          // stopping): the queue is gone already.
                          if (self->closed_) return;
                          self->write_timer_.cancel();
                          if (error) {
                              self->close();
                              return;
                          }
                          self->queued_ -= writing->size();
                          self->queue_.pop_front();
                          self->write_next();
                      });
}

void EventClient::close() {
    if (closed_) return;
    closed_ = true;
    boost::system::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    write_timer_.cancel();
    queue_.clear();
    queued_ = 0;
    hub_.remove(shared_from_this());
}

std::shared_ptr<EventClient> EventHub::add(asio::ip::tcp::socket socket) {
    while (clients_.size() >= most_listeners) clients_.front()->close();
    auto client = std::make_shared<EventClient>(std::move(socket), *this);
    clients_.push_back(client);
    client->start(R"({"type":"hello"})");
    // Every listener starts from whole pictures.
    client->push(event_message(keyframe()), false);
    return client;
}

void EventHub::heartbeat() {
    static const auto beat = std::make_shared<const std::string>(": beat\n\n");
    publish(beat, false);
}

void EventHub::publish(const std::shared_ptr<const std::string>& event, bool droppable) {
    // A client may drop itself while being written to: walk a copy.
    auto clients = clients_;
    for (const auto& client : clients) client->push(event, droppable);
}

void EventHub::close_all() {
    auto clients = clients_;
    for (const auto& client : clients) client->close();
}

}  // namespace host::live
