// The live panel's line to one gauge process: requests out, answers in,
// and what the process was doing when it died. The live panel runs no
// module code itself; each of its gauges runs in a process of its own.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace host::live {

struct LinkMessage {
    nlohmann::json body;
    std::string bytes;
};

class GaugeLink {
public:
    // Starts a fresh gauge process.
    GaugeLink();
    ~GaugeLink();  // the process is killed
    GaugeLink(const GaugeLink&) = delete;
    GaugeLink& operator=(const GaugeLink&) = delete;

    void send(const nlohmann::json& request, std::string_view bytes = {});
    // Nothing when the process died, overran a call, or `wait` ran out.
    std::optional<LinkMessage> receive(std::chrono::milliseconds wait);
    bool running() const;
    // After a death: what it was doing, as text lines and as an object.
    std::string fault_text() const;
    nlohmann::json fault_json() const;

private:
    struct Process;
    std::unique_ptr<Process> process_;
};

}  // namespace host::live
