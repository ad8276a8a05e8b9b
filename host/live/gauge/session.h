// The live panel's side in the gauge process: everything that runs module
// code. One session holds one gauge, loaded from a private copy of its
// module, and answers the live panel's requests:
//
//   {"op":"live.open","module":PATH,"copies":FOLDER,"sound":"capture"|"device",
//    "variables":[{"token":61,"value":100},...]}
//       loads, checks, installs and initializes the gauge with the variables
//       given; answers "live.opened" (name, size, mouse areas, the variables
//       it reads) or "live.rejected" (the defects).
//   {"op":"live.cycle"}     one update, generate and draw; answers "live.frame"
//       with the rectangles of the gauge's picture that changed (their
//       pixels, 0x00RRGGBB, row by row, one rectangle after the other, as
//       the message's bytes) and what happened since the last answer.
//   {"op":"live.click","x":X,"y":Y}    a click in the gauge's own pixels.
//   {"op":"live.set","token":T,"value":V}   a variable, in its token's form.
//
// Every answer carries "events": the key events the gauge sent, sounds,
// calls of the module that were stopped, and, when they changed, its mouse
// areas ("areas") and the variables it reads ("reads"). WAV files of the
// sounds follow the frame's pixels in the bytes, each event naming its
// offset and length.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "canvas.h"
#include "panel.h"
#include "panel_host.h"

namespace host::live {

struct Outgoing {
    nlohmann::json body;
    std::string bytes;
};

class GaugeSession {
public:
    GaugeSession();
    ~GaugeSession();
    GaugeSession(const GaugeSession&) = delete;
    GaugeSession& operator=(const GaugeSession&) = delete;

    static bool handles(std::string_view op) { return op.substr(0, 5) == "live."; }

    // One request; a request the session cannot use answers "live.error".
    Outgoing handle(const nlohmann::json& request, std::string_view bytes = {});

private:
    Outgoing open(const nlohmann::json& request);
    Outgoing cycle();
    Outgoing click(const nlohmann::json& request);
    Outgoing set(const nlohmann::json& request);
    // Adds what happened since the last answer to `out`.
    void add_events(Outgoing& out);
    nlohmann::json areas() const;
    nlohmann::json reads();

    std::unique_ptr<PanelHost> host_;
    std::unique_ptr<Panel> panel_;
    std::size_t errors_seen_ = 0;
    std::size_t key_events_seen_ = 0;
    std::string areas_sent_;
    std::string reads_sent_;
    nlohmann::json ranges_;  // token -> [low, high], found once at open
};

// The range of a variable that a value callback turns into the shown range
// [low, high] (a needle's scale, an icon's pictures): the inputs where the
// shown value leaves `low` and reaches `high`, for a callback that rises or
// falls steadily. `call` runs the callback for one input (nothing when the
// call was stopped). Nothing when no such range is found.
struct Range {
    double low;
    double high;
};
std::optional<Range> probe_range(const std::function<std::optional<double>(double)>& call, double low,
                                 double high);

}  // namespace host::live
