// panelhost itself runs no module code: each command runs in a gauge
// process, and check runs one for each module, so that a module that
// crashes, corrupts its process or never returns is reported, and the
// command goes on with the rest.
#include <filesystem>
#include <memory>

#include "command_line.h"
#include "commands.h"
#include "gauge_process.h"

namespace host::cli {

namespace {

struct Run {
    int status = exit_done;
    std::optional<GaugeFault> fault;
};

// One command in a fresh gauge process, its output passed on as it comes.
Run run_in_gauge_process(GaugeProcess& process, const Arguments& arguments, const GaugeProcessOptions& options,
                         std::ostream& out, std::ostream& err) {
    Json args = Json::array();
    for (const auto& argument : arguments) args.push_back(argument);
    process.send(Json{{"op", "command"}, {"args", args}});
    for (;;) {
        std::optional<Message> message = process.receive();
        if (!message) break;
        const std::string type = message->body.value("type", std::string());
        if (type == "out") {
            out << message->body.value("text", std::string()) << std::flush;
        } else if (type == "err") {
            err << message->body.value("text", std::string()) << std::flush;
        } else if (type == "exit") {
            return {message->body.value("status", exit_faults), std::nullopt};
        }
    }
    if (process.fault()) return {exit_faults, process.fault()};
    GaugeFault ended{Json{{"module", options.module_hint},
                          {"kind", "crash"},
                          {"summary", options.module_hint + ": the gauge process ended without finishing the command"}}};
    return {exit_faults, ended};
}

}  // namespace

int run_isolated(const Options& given, const Arguments& arguments, std::ostream& out, std::ostream& err) {
    GaugeProcessOptions options;
    if (given.call_timeout) options.call_timeout = *given.call_timeout;
    const std::string& command = given.command;
    const Arguments& operands = given.operands;
    bool json = given.json;

    if (command == "check" && !operands.empty()) {
        // Each module alone: whatever one does, the others are checked.
        // The next module's process starts while this one's works.
        int status = exit_done;
        auto next = std::make_unique<GaugeProcess>(options);
        for (std::size_t i = 0; i < operands.size(); ++i) {
            const std::string& module = operands[i];
            std::unique_ptr<GaugeProcess> process = std::move(next);
            if (i + 1 < operands.size()) next = std::make_unique<GaugeProcess>(options);
            Arguments one{command};
            if (json) one.push_back("--json");
            one.push_back(module);
            options.module_hint = std::filesystem::path(module).filename().string();
            process->set_module_hint(options.module_hint);
            Run run = run_in_gauge_process(*process, one, options, out, err);
            status = std::max(status, run.status);
            if (!run.fault) continue;
            if (json) {
                out << json_line(Json{{"file", options.module_hint}, {"fault", run.fault->report}, {"sound", false}})
                    << "\n";
            } else {
                out << "file: " << options.module_hint << "\nfault: " << run.fault->text() << "result: FAULTED\n";
                if (operands.size() > 1) out << "\n";
            }
            err << run.fault->text();
        }
        return status;
    }

    if (!operands.empty()) options.module_hint = std::filesystem::path(operands[0]).filename().string();
    GaugeProcess process(options);
    Run run = run_in_gauge_process(process, arguments, options, out, err);
    if (run.fault) {
        if (command == "trace") out << json_line(Json{{"fault", run.fault->report}}) << "\n";
        err << run.fault->text();
    }
    return run.status;
}

}  // namespace host::cli
