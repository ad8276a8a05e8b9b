#include <utility>

#include "server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <list>
#include <map>
#include <optional>

#include "access.h"
#include "routes.h"
#include "sse.h"

namespace host::live {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A connection from an address that holds its share, or when the server
// holds all it takes, makes room by closing the one that has waited longest
// for the rest of a request (a slow sender's), else the longest idle
// keep-alive one (a client may be about to reuse that, so it goes second);
// only when every connection is busy with an answer is it refused.
constexpr std::size_t most_connections = 256;
constexpr std::size_t most_per_client = 192;
constexpr std::size_t body_limit = 64 * 1024;
constexpr std::size_t header_limit = 8 * 1024;
// What a request may hold unparsed at once: the header, and a chunked
// body's chunk lines and trailer, all of which the parser would otherwise
// gather without limit (and a trailer field over 64 KiB would throw).
constexpr std::size_t buffer_limit = 16 * 1024;
constexpr auto request_time = std::chrono::seconds(15);
constexpr auto heartbeat_every = std::chrono::seconds(5);

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 303: return "See Other";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "";
    }
}

}  // namespace

namespace {
class Connection;
}

struct LiveServer::State {
    LivePanel& panel;
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::signal_set signals{io, SIGINT, SIGTERM};
    asio::steady_timer heartbeat{io};
    Routes routes{panel};
    EventHub hub{[this] { return panel.keyframe(); }};
    AccessRules rules;
    // What the connections count themselves in. Each connection holds it
    // too: one may end after the server, when the I/O context destroys the
    // handler that held the connection's last reference.
    struct Tally {
        std::size_t connections = 0;
        std::map<asio::ip::address, std::size_t> per_client;
        // Connections waiting for a request, the longest waiting first.
        std::list<Connection*> waiting;
    };
    std::shared_ptr<Tally> tally = std::make_shared<Tally>();
    bool stopping = false;

    explicit State(LivePanel& p) : panel(p) {}
    void accept();
    void beat();
    void shut_down();
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, LiveServer::State& server)
        : stream_(std::move(socket)), server_(server), tally_(server.tally) {
        beast::error_code error;
        client_ = stream_.socket().remote_endpoint(error).address();
        ++tally_->connections;
        ++tally_->per_client[client_];
    }
    // Touches nothing of the server's but the tally: it may be gone.
    ~Connection() {
        stop_waiting();
        --tally_->connections;
        if (--tally_->per_client[client_] == 0) tally_->per_client.erase(client_);
    }

    void read() {
        parser_.emplace();
        parser_->body_limit(body_limit);
        parser_->header_limit(header_limit);
        stream_.expires_after(request_time);
        stop_waiting();
        waiting_ = tally_->waiting.insert(tally_->waiting.end(), this);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) { self->on_read(error); });
    }

    // Makes room for a new connection: the read ends, and with it this one.
    void evict() {
        stop_waiting();
        close();
    }

    // More connections than the server takes: answered and closed at once.
    void refuse() {
        refused_ = true;
        respond(json_response(503, {{"error", "too many connections"}}), false);
    }
    bool refused() const { return refused_; }
    // Part of a request has come, not all of it.
    bool partway() const { return buffer_.size() > 0; }
    const asio::ip::address& client() const { return client_; }

private:
    void on_read(beast::error_code error) {
        stop_waiting();
        if (error == http::error::end_of_stream || error == asio::error::eof || error == beast::error::timeout ||
            error == asio::error::connection_reset || error == asio::error::operation_aborted) {
            close();
            return;
        }
        if (error) {
            int status = error == http::error::body_limit                                            ? 413
                         : error == http::error::header_limit || error == http::error::buffer_overflow ? 431
                                                                                                          : 400;
            respond(json_response(status, {{"error", "malformed HTTP request: " + error.message()}}), false);
            return;
        }
        auto request = parser_->release();
        keep_alive_ = request.keep_alive();
        head_ = request.method() == http::verb::head;
        std::string target(request.target());
        auto header = [&request](auto field) -> std::optional<std::string_view> {
            auto found = request.find(field);
            if (found == request.end()) return std::nullopt;
            return std::string_view(found->value().data(), found->value().size());
        };
        // A request through a proxy names the server in its target too
        // ("http://127.0.0.1:8098/api/state"): it must name the same one.
        if (target.rfind("http://", 0) == 0) {
            std::size_t path = target.find('/', 7);
            std::string authority = target.substr(7, path == std::string::npos ? std::string::npos : path - 7);
            auto host = header(http::field::host);
            if (!host || !beast::iequals(authority, beast::string_view(host->data(), host->size()))) {
                respond(json_response(400, {{"error", "the target's host and the Host header differ"}}), false);
                return;
            }
            target = path == std::string::npos ? "/" : target.substr(path);
        }
        std::string method(request.method_string());
        AccessVerdict verdict = check_access(
            server_.rules, {method, target, header(http::field::host), header(http::field::origin),
                            header(beast::string_view("Sec-Fetch-Site")), header(http::field::content_type), header(http::field::cookie),
                            header(http::field::authorization), !request.body().empty()});
        if (verdict.status != 0) {
            respond(json_response(verdict.status, {{"error", verdict.error}}), keep_alive_);
            return;
        }
        if (verdict.token_from_query) {
            // The page keeps the token where its scripts cannot read it,
            // and its address bar loses it.
            set_cookie_ = server_.rules.cookie_name + "=" + server_.rules.token + "; HttpOnly; SameSite=Strict; Path=/";
            if (request.method() == http::verb::get && target.rfind("/api/", 0) != 0) {
                HttpResponse moved = json_response(303, {{"to", without_token(target)}});
                moved.headers.push_back({"Location", without_token(target)});
                respond(std::move(moved), keep_alive_);
                return;
            }
        }
        HttpRequest wanted{method, target, std::move(request.body())};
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
        for (const auto& header : security_headers) message->set(header.name, header.value);
        if (!set_cookie_.empty()) message->set(http::field::set_cookie, std::exchange(set_cookie_, {}));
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

    void stop_waiting() {
        if (!waiting_) return;
        tally_->waiting.erase(*waiting_);
        waiting_.reset();
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_{buffer_limit};
    std::optional<http::request_parser<http::string_body>> parser_;
    LiveServer::State& server_;
    std::shared_ptr<LiveServer::State::Tally> tally_;
    asio::ip::address client_;
    std::optional<std::list<Connection*>::iterator> waiting_;
    std::string set_cookie_;
    bool keep_alive_ = false;
    bool head_ = false;
    bool refused_ = false;
};

}  // namespace

void LiveServer::State::accept() {
    acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
        if (stopping) return;
        if (!error) {
            auto connection = std::make_shared<Connection>(std::move(socket), *this);
            auto client = connection->client();
            Tally& counted = *tally;
            auto& waiting = counted.waiting;
            bool crowded = counted.per_client[client] > most_per_client;
            if (counted.connections > most_connections || crowded) {
                // The longest waiting of that client's, or of anyone's.
                auto mine = [&](Connection* other) { return !crowded || other->client() == client; };
                auto oldest = std::find_if(waiting.begin(), waiting.end(),
                                           [&](Connection* other) { return mine(other) && other->partway(); });
                if (oldest == waiting.end()) oldest = std::find_if(waiting.begin(), waiting.end(), mine);
                if (oldest != waiting.end()) (*oldest)->evict();
                else connection->refuse();
            }
            if (!connection->refused()) connection->read();
        }
        accept();
    });
}

void LiveServer::State::beat() {
    heartbeat.expires_after(heartbeat_every);
    heartbeat.async_wait([this](beast::error_code error) {
        if (error || stopping) return;
        hub.heartbeat();
        beat();
    });
}

void LiveServer::State::shut_down() {
    if (stopping) return;
    stopping = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    signals.cancel(ignored);
    heartbeat.cancel();
    hub.close_all();
    // The last answers (the quit's own) go out first.
    auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(300));
    timer->async_wait([this, timer](beast::error_code) { io.stop(); });
}

LiveServer::LiveServer(LivePanel& panel, const std::string& bind, unsigned short port, bool next_free,
                       const Reach& reach)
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
        if (!next_free || tries >= 50 || port + tries >= 65535) {
            if (error == asio::error::address_in_use)
                throw std::invalid_argument("port " + std::to_string(port + tries) + " on " + bind +
                                            " is already taken: choose another with --port");
            throw std::runtime_error("cannot listen on " + bind + ":" + std::to_string(port + tries) + ": " +
                                     error.message());
        }
    }
    std::vector<std::string> names = reach.names;
    names.push_back(bind);
    state_->rules = AccessRules::for_server(this->port(), names, reach.allowed_hosts, reach.token);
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
    state_->beat();
    state_->io.run();
}

void LiveServer::stop() {
    asio::post(state_->io, [state = state_.get()] { state->shut_down(); });
}

}  // namespace host::live
