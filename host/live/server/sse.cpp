#include "sse.h"

#include <chrono>

namespace host::live {

namespace asio = boost::asio;

std::shared_ptr<const std::string> event_message(const std::string& json) {
    return std::make_shared<const std::string>("data: " + json + "\n\n");
}

EventClient::EventClient(asio::ip::tcp::socket socket, EventHub& hub)
    : socket_(std::move(socket)), write_timer_(socket_.get_executor()), hub_(hub) {}

void EventClient::start(std::string first) {
    auto header = std::make_shared<const std::string>(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "Connection: close\r\nX-Accel-Buffering: no\r\n\r\n: live panel events\n\n");
    push(header, false);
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
    asio::async_write(socket_, asio::buffer(*queue_.front()),
                      [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                          self->write_timer_.cancel();
                          self->writing_ = false;
                          if (error) {
                              self->close();
                              return;
                          }
                          self->queued_ -= self->queue_.front()->size();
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

bool EventHub::add(asio::ip::tcp::socket socket) {
    if (clients_.size() >= most_listeners) return false;
    auto client = std::make_shared<EventClient>(std::move(socket), *this);
    clients_.insert(client);
    client->start(R"({"type":"hello"})");
    // Every listener starts from whole pictures.
    client->push(event_message(keyframe()), false);
    return true;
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
