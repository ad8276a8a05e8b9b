/*
 * Serves one request to a gauge process: a "command" runs run_panelhost here, its out and err
 * streams backed by MessageLines buffers that forward finished lines to `reply` as "out" or "err"
 * messages, then an "exit" message carries the status.
 */
#include "gauge_requests.h"

#include <ostream>
#include <streambuf>

#include "commands.h"

namespace host::cli {

namespace {

// An output stream that sends what is written as messages, a line at a
// time, so that the parent has every finished line even if this process
// dies in the middle of a command.
class MessageLines : public std::streambuf {
public:
    MessageLines(HANDLE reply, const char* type) : reply_(reply), type_(type) {}
    // Sends any unfinished last line, so output without a trailing newline still reaches the
    // parent.
    ~MessageLines() override { send(); }

protected:
    int_type overflow(int_type c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        pending_ += static_cast<char>(c);
        if (c == '\n') send();
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        pending_.append(text, static_cast<std::size_t>(count));
        if (pending_.find('\n') != std::string::npos) {
            // Sends everything up to the last newline as one message and keeps the rest: "a\nb\nc"
            // sends "a\nb\n" and keeps "c".
            std::size_t last = pending_.rfind('\n') + 1;
            std::string rest = pending_.substr(last);
            pending_.resize(last);
            send();
            pending_ = std::move(rest);
        }
        return count;
    }
    int sync() override {
        send();
        return 0;
    }

private:
    void send() {
        if (pending_.empty()) return;
        write_message(reply_, Json{{"type", type_}, {"text", pending_}});
        pending_.clear();
    }
    HANDLE reply_;
    const char* type_;
    std::string pending_;
};

}  // namespace

bool handle_gauge_request(const Message& request, HANDLE reply) {
    std::string op = request.body.value("op", std::string());
    if (op == "quit") return false;
    if (op == "command") {
        Arguments arguments;
        for (const auto& argument : request.body.value("args", Json::array()))
            if (argument.is_string()) arguments.push_back(argument.get<std::string>());
        int status;
        {
            // Scoped so both buffers flush their leftovers before the "exit" message is written.
            MessageLines out_lines(reply, "out"), err_lines(reply, "err");
            std::ostream out(&out_lines), err(&err_lines);
            status = run_panelhost(arguments, out, err);
        }
        write_message(reply, Json{{"type", "exit"}, {"status", status}});
        return true;
    }
    write_message(reply, Json{{"type", "error"}, {"text", "unknown request \"" + op + "\""}});
    return true;
}

}  // namespace host::cli
