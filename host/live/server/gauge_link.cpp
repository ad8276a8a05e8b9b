#include "gauge_link.h"

#include "gauge_process.h"

namespace host::live {

struct GaugeLink::Process {
    GaugeProcess process;
    explicit Process(GaugeProcessOptions options) : process(std::move(options)) {}
};

namespace {
// One call into a gauge's code that takes longer than this is a hang: the
// process is stopped, and the fault report says where it was.
constexpr std::chrono::milliseconds call_limit{3000};
}  // namespace

GaugeLink::GaugeLink() : process_(std::make_unique<Process>(GaugeProcessOptions{scaled_limit(call_limit), {}})) {}

GaugeLink::~GaugeLink() {
    // A gauge that is let go is killed: it is not asked to tidy up.
    process_->process.kill();
}

void GaugeLink::send(const nlohmann::json& request, std::string_view bytes) {
    if (request.contains("module") && request["module"].is_string())
        process_->process.set_module_hint(request["module"].get<std::string>());
    process_->process.send(Json(request), bytes);
}

std::optional<LinkMessage> GaugeLink::receive(std::chrono::milliseconds wait) {
    auto message = process_->process.receive(wait);
    if (!message) return std::nullopt;
    return LinkMessage{nlohmann::json(message->body), std::move(message->bytes)};
}

bool GaugeLink::running() const { return process_->process.running() && !process_->process.fault(); }

std::string GaugeLink::fault_text() const {
    const auto& fault = process_->process.fault();
    return fault ? fault->text() : std::string();
}

nlohmann::json GaugeLink::fault_json() const {
    const auto& fault = process_->process.fault();
    return fault ? nlohmann::json(fault->report) : nlohmann::json();
}

}  // namespace host::live
