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
    bool wrote = false;  // anything on standard output
    std::string errors;  // what it wrote on standard error
};

// One command in a fresh gauge process, its output passed on as it comes.
Run run_in_gauge_process(GaugeProcess& process, const Arguments& arguments, const GaugeProcessOptions& options,
                         std::ostream& out, std::ostream& err) {
    Json args = Json::array();
    for (const auto& argument : arguments) args.push_back(argument);
    process.send(Json{{"op", "command"}, {"args", args}});
    Run run;
    for (;;) {
        std::optional<Message> message = process.receive();
        if (!message) break;
        const std::string type = message->body.value("type", std::string());
        if (type == "out") {
            std::string text = message->body.value("text", std::string());
            run.wrote = run.wrote || !text.empty();
            out << text << std::flush;
        } else if (type == "err") {
            std::string text = message->body.value("text", std::string());
            if (run.errors.size() < 4096) run.errors += text;
            err << text << std::flush;
        } else if (type == "exit") {
            run.status = message->body.value("status", exit_faults);
            return run;
        }
    }
    run.status = exit_faults;
    if (process.fault()) {
        run.fault = process.fault();
        return run;
    }
    run.fault = GaugeFault{Json{{"module", options.module_hint},
                                {"kind", "crash"},
                                {"summary", options.module_hint + ": the gauge process ended without finishing the command"}}};
    return run;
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
            if (!run.fault) {
                // A check that ended in an error of its own (module code
                // that ran wild can break the host's data in its process)
                // still gets its line: every module has one.
                if (json && !run.wrote && run.status != exit_done) {
                    std::string error = run.errors;
                    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
                    if (error.empty()) error = "the check ended with status " + std::to_string(run.status);
                    out << json_line(Json{{"file", options.module_hint}, {"error", error}, {"sound", false}}) << "\n";
                }
                continue;
            }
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
