#include <utility>

#include "server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <iostream>
#include <optional>

#include "routes.h"
#include "sse.h"

namespace host::live {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t most_connections = 128;
constexpr std::size_t body_limit = 64 * 1024;
constexpr std::size_t header_limit = 8 * 1024;
constexpr auto request_time = std::chrono::seconds(15);

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "";
    }
}

}  // namespace

struct LiveServer::State {
    LivePanel& panel;
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::signal_set signals{io, SIGINT, SIGTERM};
    Routes routes{panel};
    EventHub hub{[this] { return panel.keyframe(); }};
    std::size_t connections = 0;
    bool stopping = false;

    explicit State(LivePanel& p) : panel(p) {}
    void accept();
    void shut_down();
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, LiveServer::State& server) : stream_(std::move(socket)), server_(server) {
        ++server_.connections;
    }
    ~Connection() { --server_.connections; }

    void read() {
        parser_.emplace();
        parser_->body_limit(body_limit);
        parser_->header_limit(header_limit);
        stream_.expires_after(request_time);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) { self->on_read(error); });
    }

    // More connections than the server takes: answered and closed at once.
    void refuse() {
        respond(json_response(503, {{"error", "too many connections"}}), false);
    }

private:
    void on_read(beast::error_code error) {
        if (error == http::error::end_of_stream || error == asio::error::eof || error == beast::error::timeout ||
            error == asio::error::connection_reset || error == asio::error::operation_aborted) {
            close();
            return;
        }
        if (error) {
            int status = error == http::error::body_limit ? 413 : error == http::error::header_limit ? 431 : 400;
            respond(json_response(status, {{"error", "malformed HTTP request: " + error.message()}}), false);
            return;
        }
        auto request = parser_->release();
        keep_alive_ = request.keep_alive();
        HttpRequest wanted{std::string(request.method_string()), std::string(request.target()), std::move(request.body())};
        head_ = request.method() == http::verb::head;
        auto executor = stream_.get_executor();
        // The panel answers every request it takes, also when it stops.
        Routed routed = server_.routes.route(wanted, [self = shared_from_this(), executor](HttpResponse response) {
            asio::post(executor, [self, response = std::move(response)]() mutable {
                self->respond(std::move(response), self->keep_alive_);
            });
        });
        if (routed.kind == Routed::Kind::answer) {
            respond(std::move(routed.response), keep_alive_);
        } else if (routed.kind == Routed::Kind::events) {
            if (server_.hub.size() >= EventHub::most_listeners) {
                respond(json_response(503, {{"error", "too many event listeners"}}), false);
                return;
            }
            stream_.expires_never();
            server_.hub.add(stream_.release_socket());
        }
    }

    void respond(HttpResponse response, bool keep_alive) {
        auto message = std::make_shared<http::response<http::string_body>>();
        message->version(11);
        message->result(static_cast<unsigned>(response.status));
        message->reason(reason(response.status));
        message->set(http::field::server, "panelhost live");
        message->set(http::field::content_type, response.content_type);
        for (const auto& [name, value] : response.headers) message->set(name, value);
        message->keep_alive(keep_alive);
        message->body() = std::move(response.body);
        message->prepare_payload();
        if (head_) message->body().clear();
        stream_.expires_after(request_time);
        http::async_write(stream_, *message,
                          [self = shared_from_this(), message, keep_alive](beast::error_code error, std::size_t) {
                              if (error || !keep_alive) {
                                  self->close();
                                  return;
                              }
                              self->read();
                          });
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    LiveServer::State& server_;
    bool keep_alive_ = false;
    bool head_ = false;
};

}  // namespace

void LiveServer::State::accept() {
    acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
        if (stopping) return;
        if (!error) {
            auto connection = std::make_shared<Connection>(std::move(socket), *this);
            if (connections > most_connections) connection->refuse();
            else connection->read();
        }
        accept();
    });
}

void LiveServer::State::shut_down() {
    if (stopping) return;
    stopping = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    signals.cancel(ignored);
    hub.close_all();
    // The last answers (the quit's own) go out first.
    auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(300));
    timer->async_wait([this, timer](beast::error_code) { io.stop(); });
}

LiveServer::LiveServer(LivePanel& panel, const std::string& bind, unsigned short port, bool next_free)
    : state_(std::make_unique<State>(panel)) {
    beast::error_code error;
    auto address = asio::ip::make_address(bind, error);
    if (error) throw std::runtime_error("--bind " + bind + " is not an address");
    for (unsigned tries = 0;; ++tries) {
        tcp::endpoint endpoint(address, static_cast<unsigned short>(port + tries));
        state_->acceptor.open(endpoint.protocol(), error);
        // No reuse_address: on Windows it would let two servers share a port.
        if (!error) state_->acceptor.bind(endpoint, error);
        if (!error) state_->acceptor.listen(asio::socket_base::max_listen_connections, error);
        if (!error) break;
        beast::error_code ignored;
        state_->acceptor.close(ignored);
        if (!next_free || tries >= 50 || port + tries >= 65535)
            throw std::runtime_error("cannot listen on " + bind + ":" + std::to_string(port + tries) + ": " +
                                     error.message());
    }
    panel.set_listener([state = state_.get()](std::shared_ptr<const std::string> event, bool droppable) {
        auto message = event_message(*event);
        asio::post(state->io, [state, message, droppable] {
            if (!state->stopping) state->hub.publish(message, droppable);
        });
    });
    panel.on_quit([state = state_.get()] { asio::post(state->io, [state] { state->shut_down(); }); });
}

LiveServer::~LiveServer() = default;

unsigned short LiveServer::port() const { return state_->acceptor.local_endpoint().port(); }

void LiveServer::run() {
    state_->signals.async_wait([this](beast::error_code error, int) {
        if (!error) state_->shut_down();
    });
    state_->accept();
    state_->io.run();
}

void LiveServer::stop() {
    asio::post(state_->io, [state = state_.get()] { state->shut_down(); });
}

}  // namespace host::live
