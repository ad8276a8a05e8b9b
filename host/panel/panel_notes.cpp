/*
 * Warns about where a window's gauges land once their drawn sizes are known: each placed box is
 * checked against the window's width by height and against every box placed before it. Each
 * warning stands at the gauge's key line, with the window's number and the gauge's key, so it can
 * be reported beside the file's own notes. in_line_order then merges them all by line.
 */
#include "panel_notes.h"

#include <algorithm>

namespace host {

namespace {

std::string box_text(const Rect& box) {
    return std::to_string(box.x) + "," + std::to_string(box.y) + " (" + std::to_string(box.width) + " × " +
           std::to_string(box.height) + ")";
}

// A key with no recorded line gives 0, which a PanelNote reads as the file as a whole.
int line_of(const PanelWindow& window, const std::string& key) {
    auto found = window.key_lines.find(key);
    return found == window.key_lines.end() ? 0 : found->second;
}

}  // namespace

std::vector<PanelNote> placement_notes(const PanelWindow& window, int width, int height,
                                       const std::vector<PlacedBox>& boxes) {
    std::vector<PanelNote> notes;
    Rect inside{0, 0, width, height};
    std::string size = std::to_string(width) + " × " + std::to_string(height);
    auto note = [&](const PlacedBox& box, std::string text) {
        notes.push_back({.severity = PanelNote::Severity::warning,
                         .line = line_of(window, box.key),
                         .window = window.number,
                         .gauge = box.key,
                         .text = std::move(text)});
    };
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const PlacedBox& box = boxes[i];
        // Window 100 × 100 and a box at 90,0 sized 20 × 10: the shown part is 10 × 10, unlike the
        // drawn box, so the note says only 10 × 10 of it is seen.
        Rect shown = box.drawn.intersect(inside);
        if (shown.empty())
            note(box, box.key + " at " + box_text(box.drawn) + " lies wholly outside [" + window.name + "] (" + size +
                          "): nothing of it is seen");
        else if (shown != box.drawn)
            note(box, box.key + " at " + box_text(box.drawn) + " reaches outside [" + window.name + "] (" + size +
                          "): only " + std::to_string(shown.width) + " × " + std::to_string(shown.height) +
                          " of it is seen");
        // Comparing each box only with earlier ones reports each overlapping pair once, at the
        // later box, which is the one drawn over the other.
        for (std::size_t j = 0; j < i; ++j) {
            Rect both = box.drawn.intersect(boxes[j].drawn);
            if (both.empty()) continue;
            int earlier = line_of(window, boxes[j].key);
            // The earlier gauge's line is named only when it is known (not 0).
            note(box, box.key + " overlaps " + boxes[j].key + (earlier ? " (line " + std::to_string(earlier) + ")" : "") +
                          " by " + std::to_string(both.width) + " × " + std::to_string(both.height) +
                          " pixels, and is drawn over it");
        }
    }
    return notes;
}

std::vector<PanelNote> in_line_order(std::vector<PanelNote> notes) {
    // The sort is stable, so notes at the same line keep the order in which they were made.
    std::stable_sort(notes.begin(), notes.end(), [](const PanelNote& a, const PanelNote& b) { return a.line < b.line; });
    return notes;
}

}  // namespace host
