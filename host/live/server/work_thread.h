// One thread of work apart from the server's I/O thread, for what would
// hold up every other request there (encoding a window's picture). Jobs run
// in order; the queue is bounded by the connections the server takes.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace host::live {

class WorkThread {
public:
    WorkThread();
    ~WorkThread();  // runs the jobs already queued, then ends the thread
    WorkThread(const WorkThread&) = delete;
    WorkThread& operator=(const WorkThread&) = delete;

    void post(std::function<void()> job);

private:
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace host::live
