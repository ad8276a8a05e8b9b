/*
 * Starts this same executable as a child gauge process and talks to it over its standard input and
 * output. The constructor makes both pipes, starts the child, puts it in a kill-on-close job and
 * starts a reader thread. The reader turns the child's output into LinkMessages on a queue guarded
 * by a mutex and condition variable. send() writes requests and receive() takes replies from that
 * queue. The destructor must kill the child before joining the reader, because the reader only
 * returns once the child's end of the pipe closes.
 */
#include "gauge_link.h"

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace host::live {

// The gauge process is this program again, started with --live-gauge and
// two anonymous pipes; messages are JSON lines, a message with "bytes": N
// followed by exactly N bytes. A job object ends every gauge process with
// the server, however the server ends.
struct GaugeLink::Process {
    // Owns the child's process and thread handles; the destructor closes both.
    PROCESS_INFORMATION info{};
    HANDLE to_child = nullptr;
    HANDLE from_child = nullptr;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<LinkMessage> messages;
    bool ended = false;
    DWORD exit_code = STILL_ACTIVE;

    // Made once, on first use, with thread-safe static initialization. Because of
    // JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, every assigned process is killed when the last handle to
    // the job closes, which happens when this process ends. When CreateJobObjectW fails this
    // returns null and no process is assigned.
    static HANDLE job() {
        static HANDLE handle = [] {
            HANDLE made = CreateJobObjectW(nullptr, nullptr);
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            if (made) SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
            return made;
        }();
        return handle;
    }

    // ReadFile on a pipe may return fewer bytes than asked, so this loops, reading at most 1 MiB
    // (1 << 20) at a time. It returns false on an error or a zero-byte read, which is how a closed
    // writing end shows.
    bool read_exactly(char* into, std::size_t size) {
        while (size) {
            DWORD got = 0;
            if (!ReadFile(from_child, into, static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20)), &got, nullptr) ||
                got == 0)
                return false;
            into += got;
            size -= got;
        }
        return true;
    }

    // Builds each header line one byte at a time up to '\n'. It parses without exceptions, so bad
    // JSON yields a discarded value that ends the loop. It then reads exactly "bytes" more, so a
    // line with "bytes":3 takes the next 3 bytes as the payload. However the loop ends, `ended` is
    // set so waiting receive() calls wake.
    void read_all() {
        std::string line;
        char c = 0;
        while (read_exactly(&c, 1)) {
            if (c != '\n') {
                line += c;
                continue;
            }
            LinkMessage message;
            message.body = nlohmann::json::parse(line, nullptr, false);
            line.clear();
            if (message.body.is_discarded()) break;
            // A missing "bytes" key means 0, so there is no payload to read.
            std::size_t bytes = message.body.value("bytes", std::size_t{0});
            message.bytes.resize(bytes);
            if (bytes && !read_exactly(message.bytes.data(), bytes)) break;
            std::lock_guard lock(mutex);
            messages.push_back(std::move(message));
            arrived.notify_all();
        }
        std::lock_guard lock(mutex);
        ended = true;
        arrived.notify_all();
    }
};

// child_in and child_out become the child's stdin and stdout. This side keeps to_child (64 KiB
// buffer) for writing and from_child (1 MiB buffer) for reading.
GaugeLink::GaugeLink() : process_(std::make_unique<Process>()) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE child_in = nullptr, child_out = nullptr;
    if (!CreatePipe(&child_in, &process_->to_child, &inherit, 1 << 16) ||
        !CreatePipe(&process_->from_child, &child_out, &inherit, 1 << 20))
        throw std::runtime_error("cannot make the gauge process's pipes");
    // Stops this side's ends from being inherited. If the child held a copy of to_child, its own
    // stdin would never reach end of file.
    SetHandleInformation(process_->to_child, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(process_->from_child, HANDLE_FLAG_INHERIT, 0);
    wchar_t program[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    // The path is quoted so that spaces in it stay one argument.
    std::wstring command = L"\"" + std::wstring(program) + L"\" --live-gauge";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in;
    startup.hStdOutput = child_out;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // bInheritHandles must be TRUE for the child to receive child_in and child_out.
    BOOL started = CreateProcessW(program, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                  &startup, &process_->info);
    // Once these copies are closed, the child holds the only write end of from_child, so the
    // reader sees end of pipe when the child exits.
    CloseHandle(child_in);
    CloseHandle(child_out);
    if (!started) {
        CloseHandle(process_->to_child);
        CloseHandle(process_->from_child);
        throw std::runtime_error("cannot start the gauge process (error " + std::to_string(GetLastError()) + ")");
    }
    // If the job could not be made or assigned, the child simply runs outside it.
    if (HANDLE job = Process::job()) AssignProcessToJobObject(job, process_->info.hProcess);
    // The thread holds a raw pointer into the Process that process_ owns. The destructor joins the
    // thread before that Process is freed.
    process_->reader = std::thread([process = process_.get()] { process->read_all(); });
}

// The order matters: kill and wait up to 5 s, then join the reader, then close from_child. Closing
// from_child first would pull the handle out from under a pending ReadFile.
GaugeLink::~GaugeLink() {
    TerminateProcess(process_->info.hProcess, 1);
    WaitForSingleObject(process_->info.hProcess, 5000);
    CloseHandle(process_->to_child);
    // The reader ends when the process's end of the pipe closes.
    if (process_->reader.joinable()) process_->reader.join();
    CloseHandle(process_->from_child);
    CloseHandle(process_->info.hProcess);
    CloseHandle(process_->info.hThread);
}

// Writes a copy of the request with "bytes" added only when there is a payload. For example,
// {"op":"a"} with 3 bytes goes out as {"bytes":3,"op":"a"}, a newline, then the 3 bytes. The
// write's result is ignored.
void GaugeLink::send(const nlohmann::json& request, std::string_view bytes) {
    nlohmann::json body = request;
    if (!bytes.empty()) body["bytes"] = bytes.size();
    std::string text = body.dump() + "\n";
    text.append(bytes);
    DWORD written = 0;
    // A process that is gone shows in receive().
    WriteFile(process_->to_child, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Returns as soon as a message is queued or the reader has ended, or after `wait` at the latest.
// Messages queued before the end are still handed out. It gives nullopt only when the queue is
// empty.
std::optional<LinkMessage> GaugeLink::receive(std::chrono::milliseconds wait) {
    std::unique_lock lock(process_->mutex);
    process_->arrived.wait_for(lock, wait, [&] { return !process_->messages.empty() || process_->ended; });
    if (process_->messages.empty()) return std::nullopt;
    LinkMessage message = std::move(process_->messages.front());
    process_->messages.pop_front();
    return message;
}

// Also false when the exit code cannot be read.
bool GaugeLink::running() const {
    DWORD code = 0;
    return GetExitCodeProcess(process_->info.hProcess, &code) && code == STILL_ACTIVE;
}

// Empty while the child runs or when its exit code cannot be read. Otherwise the code is printed
// as 8 hex digits, so exit code 1 reads 0x00000001.
std::string GaugeLink::fault_text() const {
    DWORD code = 0;
    if (running() || !GetExitCodeProcess(process_->info.hProcess, &code)) return {};
    char text[96];
    std::snprintf(text, sizeof text, "the gauge process ended with exit code 0x%08lX", static_cast<unsigned long>(code));
    return text;
}

// JSON null under the same conditions as fault_text's empty string; otherwise {"exit_code": code}.
nlohmann::json GaugeLink::fault_json() const {
    DWORD code = 0;
    if (running() || !GetExitCodeProcess(process_->info.hProcess, &code)) return nullptr;
    return {{"exit_code", code}};
}

}  // namespace host::live
