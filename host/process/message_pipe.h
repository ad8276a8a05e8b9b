// Messages between panelhost and its gauge process: one JSON object a line;
// a message that carries bytes (a frame, a sound) says how many with
// "bytes": N, and exactly N raw bytes follow its line.
#pragma once

#include <windows.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "json.h"

namespace host {

struct Message {
    Json body;
    std::string bytes;
};

// The other side broke the protocol; the text says how.
class ProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes one message; false when the pipe is closed.
bool write_message(HANDLE pipe, const Json& body, std::string_view bytes = {});

// Reads messages from one pipe, in order.
class MessageReader {
public:
    explicit MessageReader(HANDLE pipe) : pipe_(pipe) {}
    // The next message; nullopt when the pipe is closed. Throws
    // ProtocolError for a line that is not a JSON object.
    std::optional<Message> read();

private:
    bool fill();
    HANDLE pipe_;
    std::string buffer_;
    std::size_t start_ = 0;
};

}  // namespace host
