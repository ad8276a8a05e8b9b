/*
 * Frames messages on a Windows pipe as one JSON line each, optionally followed by a raw payload
 * whose length the line gives under "bytes". write_message adds that count and puts the payload
 * straight after the newline. MessageReader keeps a buffer and a start offset that read and fill
 * share, so bytes read past one message stay for the next. Buffered bytes stay in step with the
 * stream only while this reader is the pipe's sole consumer.
 */
#include "message_pipe.h"

namespace host {

namespace {

// Limits on what is buffered while looking for a newline (16 MiB) and on a declared payload (256
// MiB).
constexpr std::size_t longest_line = 16 << 20;
constexpr std::size_t largest_payload = 256 << 20;

bool write_all(HANDLE pipe, const char* data, std::size_t size) {
    while (size > 0) {
        // Writes at most 1 MiB per WriteFile, so a size beyond DWORD's range is never cut by the
        // cast.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
        DWORD written = 0;
        // A write that reports zero bytes counts as failure, so the loop cannot spin forever.
        if (!WriteFile(pipe, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace

bool write_message(HANDLE pipe, const Json& body, std::string_view bytes) {
    std::string line;
    if (bytes.empty()) {
        line = json_line(body);
    } else {
        // The count goes into a copy, leaving the caller's body unchanged; any "bytes" key already
        // in body is overwritten.
        Json framed = body;
        framed["bytes"] = bytes.size();
        line = json_line(framed);
    }
    line += '\n';
    if (bytes.empty()) return write_all(pipe, line.data(), line.size());
    line.append(bytes.data(), bytes.size());
    return write_all(pipe, line.data(), line.size());
}

bool MessageReader::fill() {
    // Compacts only once the consumed part is at least half the buffer, so erase costs are spread
    // over many reads; with 100 bytes buffered and start_ at 60, the first 60 are dropped.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    char chunk[64 * 1024];
    DWORD got = 0;
    // A failed read and a zero-byte read (the other end closed) both give false, which read turns
    // into nullopt.
    if (!ReadFile(pipe_, chunk, sizeof chunk, &got, nullptr) || got == 0) return false;
    buffer_.append(chunk, got);
    return true;
}

std::optional<Message> MessageReader::read() {
    std::size_t end;
    while ((end = buffer_.find('\n', start_)) == std::string::npos) {
        // Checked only while no newline is buffered, so an unterminated line grows to at most 16
        // MiB plus one chunk.
        if (buffer_.size() - start_ > longest_line) throw ProtocolError("a message line longer than 16 MiB");
        if (!fill()) return std::nullopt;
    }
    Message message;
    try {
        message.body = Json::parse(buffer_.begin() + static_cast<std::ptrdiff_t>(start_),
                                   buffer_.begin() + static_cast<std::ptrdiff_t>(end));
    } catch (const Json::exception& error) {
        throw ProtocolError(std::string("a message that is not JSON: ") + error.what());
    }
    // Advanced before the object check, so a line that parses but is not an object is still
    // consumed.
    start_ = end + 1;
    if (!message.body.is_object()) throw ProtocolError("a message that is not a JSON object");
    if (message.body.contains("bytes")) {
        const Json& count = message.body["bytes"];
        // Rejects negative, fractional or non-number counts, and counts over 256 MiB, before
        // waiting for any payload.
        if (!count.is_number_unsigned() || count.get<std::size_t>() > largest_payload)
            throw ProtocolError("a message with a bad byte count");
        std::size_t size = count.get<std::size_t>();
        // If the pipe closes mid-payload, nullopt is returned and the partial payload stays
        // buffered.
        while (buffer_.size() - start_ < size)
            if (!fill()) return std::nullopt;
        message.bytes.assign(buffer_, start_, size);
        start_ += size;
        // The count is removed so the body reads as the sender passed it to write_message.
        message.body.erase("bytes");
    }
    return message;
}

}  // namespace host
