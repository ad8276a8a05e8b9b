// What a window's placed gauges tell about its panel file, once their sizes
// are known: a gauge wholly or partly outside its window, and gauges that
// overlap. Each note stands at the gauge's line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "canvas.h"
#include "panel_file.h"

namespace host {

struct PlacedBox {
    std::string key;  // "gauge00"
    Rect drawn;       // where it stands in its window, as drawn
};

// The notes for one window `width` by `height`, its gauges in the order
// placed (a later one draws over an earlier one).
std::vector<PanelNote> placement_notes(const PanelWindow& window, int width, int height,
                                       const std::vector<PlacedBox>& boxes);

// The file's own notes and each window's placement notes, in line order.
std::vector<PanelNote> in_line_order(std::vector<PanelNote> notes);

// A note as `check --json` and the live panel's state give it.
template <class Json>
Json note_json(const PanelNote& note, const std::filesystem::path& file) {
    Json out = {{"severity", note.severity == PanelNote::Severity::error ? "error" : "warning"},
                {"line", note.line},
                {"text", note.text},
                {"described", note.describe(file)}};
    if (note.window >= 0) out["window"] = note.window;
    if (!note.gauge.empty()) out["gauge"] = note.gauge;
    return out;
}

}  // namespace host
