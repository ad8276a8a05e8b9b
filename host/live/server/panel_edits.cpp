// The editor's requests, carried out between two cycles on the running
// panel: gauges moved, resized, added and removed, windows changed, and the
// panel file written back with only the lines that changed.
#include "live_panel.h"

#include <algorithm>
#include <fstream>

#include <windows.h>

#include "background.h"
#include "module_lookup.h"
#include "panel_limits.h"
#include "panel_notes.h"
#include "panel_writer.h"

#include "live_panel_shared.h"

namespace host::live {

using nlohmann::json;

namespace {

// The answer's body carries the reason as its "error" member, beside the status the caller picks:
// 400 for a request that cannot be used, 409 for a clash with the file on disk, 500 for a failed
// write.
Answer refused(int status, std::string why) { return {status, {{"error", std::move(why)}}}; }

}  // namespace

// Looks a window up by its number in the panel file, not by its place in windows_; the first match
// wins, and null means the panel has no such window.
LivePanel::Window* LivePanel::find_window(int number) {
    for (auto& window : windows_)
        if (window.file.number == number) return &window;
    return nullptr;
}

void LivePanel::resize(Window& window, int width, int height) {
    window.width = window.picture.width = width;
    window.height = window.picture.height = height;
    // Every pixel is cleared to zero, and the count is taken in size_t so that width times height
    // cannot overflow int.
    window.picture.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    window.dirty_right = -1;
    // With dirty_right set to -1, the whole window from (0,0) to (width-1,height-1) is marked, so
    // the next frame repaints all of it.
    mark(window, 0, 0, width - 1, height - 1);
}

Answer LivePanel::edit(const json& a) {
    // A missing "op" or "window" member makes a.at throw a json exception, which edit does not
    // catch. Save is handled before the window lookup, as it needs no window.
    const std::string op = a.at("op");
    if (op == "save") return save();
    Window* window = find_window(a.at("window"));
    if (!window) return refused(400, "the panel has no window " + std::to_string(a.at("window").get<int>()));
    // Returns the unique_ptr's own place in slots_ rather than the Slot, so remove can turn it
    // into an index by subtracting slots_.data().
    auto slot_in_window = [&](const std::string& key) -> std::unique_ptr<Slot>* {
        for (auto& slot : slots_)
            if (slot->window == window->file.number && slot->key == key) return &slot;
        return nullptr;
    };
    if (op == "gauge") {
        auto* found = slot_in_window(a.at("gauge"));
        if (!found) return refused(400, "[" + window->file.name + "] has no " + a.at("gauge").get<std::string>());
        Slot& slot = **found;
        // Marking both the old and the new rectangle repaints what the gauge uncovers as well as
        // where it lands.
        mark_slot(slot);  // where it stood
        slot.x = a.at("x");
        slot.y = a.at("y");
        // An absent "width" keeps the asked width, a null one clears it, and a number sets it.
        if (a.contains("width")) slot.width = a["width"].is_null() ? std::nullopt : std::optional<int>(a["width"].get<int>());
        // A running gauge with a picture takes its drawn size from drawn_size, given its own
        // picture size and the asked width. A gauge not running takes only the asked width as its
        // drawn width, and only if it already has one; its height stays as it was.
        if (slot.picture.width > 0 && slot.state == SlotState::running) {
            DrawnSize drawn = drawn_size(slot.picture.width, slot.picture.height, slot.width);
            slot.drawn_width = drawn.width;
            slot.drawn_height = drawn.height;
        } else if (slot.width && slot.drawn_width > 0) {
            slot.drawn_width = *slot.width;
        }
        mark_slot(slot);  // where it stands now
        emit({{"type", "panel"}});
        return {200, slot_json(slot)};
    }
    if (op == "add") {
        std::string name = a.at("module");
        // The module folders are listed afresh on every add, so a .gau put there while the panel
        // runs can be added by name.
        auto modules = modules_in(module_folders_);
        auto module = std::find_if(modules.begin(), modules.end(), [&](const FoundModule& each) { return each.name == name; });
        if (module == modules.end()) return refused(400, "no " + name + ".gau in the gauges folder");
        int in_window = 0;
        // Each comparison adds 1 or 0, counting the slots already in this window. The per-window
        // limit is checked before the whole panel's.
        for (const auto& slot : slots_) in_window += slot->window == window->file.number;
        if (in_window >= panel_limits::most_gauges_per_window)
            return refused(400, "[" + window->file.name + "] places " + std::to_string(in_window) + " gauges, the most a window may");
        if (static_cast<int>(slots_.size()) >= panel_limits::most_gauges)
            return refused(400, "the panel places " + std::to_string(slots_.size()) + " gauges, the most it may");
        // The key asked for (an undone removal), or the first gaugeNN the
        // window does not use yet.
        std::string key = a.value("gauge", "");
        if (!key.empty() && slot_in_window(key)) return refused(400, "[" + window->file.name + "] has a " + key + " already");
        // Trace with no key asked for, in a window that uses gauge00 and gauge01: the body sets
        // gauge00, which is taken; then gauge01, also taken; then gauge02, which is free and ends
        // the loop. A free key that was asked for skips the loop.
        for (int number = 0; key.empty() || slot_in_window(key); ++number) {
            char text[16];
            std::snprintf(text, sizeof text, "gauge%02d", number);
            key = text;
        }
        auto slot = std::make_unique<Slot>();
        // The new id is one above the highest id among the slots now, so it differs from every id
        // in use.
        for (const auto& each : slots_) slot->id = std::max(slot->id, each->id + 1);
        slot->window = window->file.number;
        slot->key = key;
        slot->module = module->path;
        slot->module_name = module->path.filename().string();
        slot->x = a.value("x", 0);
        slot->y = a.value("y", 0);
        if (a.contains("width")) slot->width = a["width"].get<int>();
        std::error_code error;
        // Both are read with an error_code, so a module file that cannot be read does not throw
        // out of the edit.
        slot->stamp = std::filesystem::last_write_time(module->path, error);
        slot->size = std::filesystem::file_size(module->path, error);
        slots_.push_back(std::move(slot));
        // The slot is pushed before it is opened, so open works on it in its place in slots_.
        open(*slots_.back(), "added");
        emit({{"type", "panel"}});
        return {200, {{"gauge", key}, {"window", window->file.number}}};
    }
    if (op == "remove") {
        auto* found = slot_in_window(a.at("gauge"));
        if (!found) return refused(400, "[" + window->file.name + "] has no " + a.at("gauge").get<std::string>());
        // The area is marked while the slot still exists, so the window is repainted where it
        // stood. Only after that is it closed and erased.
        mark_slot(**found);
        close(**found);
        slots_.erase(slots_.begin() + (found - slots_.data()));
        emit({{"type", "panel"}});
        return {200, {{"removed", a.at("gauge")}, {"window", window->file.number}}};
    }
    if (op == "window") {
        PanelWindow& file = window->file;
        if (a.contains("bitmap")) {
            std::string name = a["bitmap"];
            if (name.empty()) {
                file.bitmap.reset();
                file.bitmap_name.clear();
                window->bitmap.reset();
            } else {
                if (!file_) return refused(400, "a bitmap is named beside a panel file, and this panel has none");
                // Read as a file= line would be, at the window's line.
                try {
                    // A one-window panel text, with a placeholder gauge line, is parsed beside the
                    // panel file, so the name goes through the same checks a real file= line
                    // would. The bitmap's notes then point at the window's file= line, or at its
                    // [name] line when it has none.
                    PanelFile one = parse_panel_file("[" + file.name + "]\nfile=" + name + "\ngauge00=x,0,0\n", file_->path);
                    PanelWindow named = one.windows.front();
                    named.bitmap_line = file.key_lines.count("file") ? file.key_lines.at("file") : file.line;
                    window->bitmap = read_window_bitmap(*file_, named);
                    file.bitmap = named.bitmap;
                    file.bitmap_name = name;
                } catch (const PanelFileError& error) {
                    // The parse error's own text is preferred; what() is used only when that text
                    // is empty.
                    return refused(400, error.text.empty() ? error.what() : error.text);
                }
            }
        }
        if (a.contains("background")) file.background_colour = a["background"].get<std::uint32_t>();
        if (a.contains("visible")) file.visible = a["visible"];
        if (a.contains("ident")) file.ident = a["ident"];
        if (a.contains("position"))
            file.position = a["position"].is_null() ? std::nullopt : std::optional<int>(a["position"].get<int>());
        int width = window->width, height = window->height;
        if (a.contains("width")) width = a["width"];
        if (a.contains("height")) height = a["height"];
        if (a.contains("width") || a.contains("height")) {
            // The budget counts this window at its asked size and every other window at its
            // present size, in 64 bits. For example, 2000 by 1500 beside 800 by 600 makes
            // 3,480,000 pixels, refused if that is more than most_panel_pixels.
            std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
            for (const auto& each : windows_)
                if (&each != window) pixels += static_cast<std::uint64_t>(each.width) * each.height;
            if (pixels > panel_limits::most_panel_pixels)
                return refused(400, "the windows would hold more than " + std::to_string(panel_limits::most_panel_pixels) +
                                        " pixels together");
            file.width = width;
            file.height = height;
        }
        // A window that keeps its size is still marked whole, since a changed bitmap or background
        // can change any of its pixels.
        if (width != window->width || height != window->height) resize(*window, width, height);
        else mark(*window, 0, 0, window->width - 1, window->height - 1);
        emit({{"type", "panel"}});
        return {200, {{"window", file.number}}};
    }
    return refused(400, "unknown edit " + op);
}

// The steps run in order: check the disk text against what was read, build the edited panel, write
// .new, copy the old file to .bak, then rename .new over the file. A failure at any step before
// the rename leaves the panel file as it was.
Answer LivePanel::save() {
    if (!file_) return refused(400, "the live panel shows module files, not a panel file: there is no file to save");
    const std::filesystem::path& path = file_->path;
    // A file changed on disk since it was read is not written over.
    std::string now;
    try {
        // A read that fails is answered as a conflict too, with 409, like a file that changed.
        now = read_panel_text(path);
    } catch (const PanelFileError& error) {
        return refused(409, error.what());
    }
    if (now != file_text_)
        return refused(409, path.generic_string() +
                                " changed on disk since the panel read it; reload it in an editor of your own, or start "
                                "the live panel again, so that nothing written there is lost");
    // Windows of the file that no live window matches are kept as parsed.
    PanelFile edited = *file_;
    for (auto& window : edited.windows) {
        const Window* live = find_window(window.number);
        if (!live) continue;
        std::vector<PanelGaugeLine> gauges;
        for (const auto& slot : slots_) {
            if (slot->window != window.number) continue;
            // Gauge lines follow the order of slots_ and name the module by its file stem, without
            // the extension.
            PanelGaugeLine line{slot->key, slot->module.stem().string(), slot->x, slot->y, slot->width, 0};
            gauges.push_back(line);
        }
        // Everything but the gauges and the line numbers comes from the live window. The lines
        // stay those of the parsed file_text_, the text that write_panel_file rewrites.
        auto key_lines = window.key_lines;
        int line = window.line;
        window = live->file;
        window.gauges = std::move(gauges);
        window.key_lines = std::move(key_lines);
        window.line = line;
    }
    std::string text;
    try {
        text = write_panel_file(file_text_, edited);
    } catch (const PanelFileError& error) {
        return refused(500, error.what());
    }
    std::filesystem::path backup = path;
    backup += ".bak";
    std::filesystem::path fresh = path;
    fresh += ".new";
    {
        // The stream is flushed and checked, then closed at the end of this block, before the file
        // is copied or renamed.
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) return refused(500, fresh.generic_string() + ": cannot write it");
    }
    // A copy of the previous file becomes the .bak; then the new one is
    // renamed over the file, which replaces it in one step: whoever opens
    // the panel file meanwhile (the simulator, an editor) finds the old or
    // the new one, never none.
    if (!CopyFileW(path.wstring().c_str(), backup.wstring().c_str(), FALSE)) {
        // FALSE lets CopyFileW overwrite a .bak left by an earlier save. When the copy fails, .new
        // is removed and the panel file is left untouched.
        std::error_code ignored;
        std::filesystem::remove(fresh, ignored);
        return refused(500, backup.generic_string() + ": cannot keep the previous file (error " +
                                std::to_string(GetLastError()) + ")");
    }
    if (!MoveFileExW(fresh.wstring().c_str(), path.wstring().c_str(), MOVEFILE_REPLACE_EXISTING)) {
        // The error code is taken before remove runs, which could change it.
        DWORD code = GetLastError();
        std::error_code ignored;
        std::filesystem::remove(fresh, ignored);
        return refused(500, path.generic_string() + ": cannot write it (error " + std::to_string(code) + ")");
    }
    // The written text becomes the text that the next save compares with the disk, so saving twice
    // in a row is not taken for a change made elsewhere.
    file_text_ = text;
    file_ = parse_panel_file(text, path);
    // The windows learn their lines anew, for the notes.
    for (auto& window : windows_)
        for (const auto& each : file_->windows)
            if (each.number == window.file.number) {
                // Only the line numbers are taken over; the windows' other fields already hold
                // what was just written.
                window.file.line = each.line;
                window.file.key_lines = each.key_lines;
            }
    emit({{"type", "panel"}});
    return {200, {{"saved", path.generic_string()}, {"backup", backup.generic_string()}, {"bytes", text.size()}}};
}

json LivePanel::notes_json() const {
    // Notes start from those found when the file was parsed; with no panel file there are none of
    // those.
    std::vector<PanelNote> notes = file_ ? file_->notes : std::vector<PanelNote>{};
    for (const auto& error : load_errors_) {
        // A module error lasts until that gauge runs; a bitmap's, until the
        // window is given another.
        bool gone = false;
        for (const auto& slot : slots_)
            gone = gone || (slot->window == error.window && slot->key == error.gauge && slot->state == SlotState::running);
        for (const auto& window : windows_)
            gone = gone || (error.gauge.empty() && window.file.number == error.window && window.bitmap);
        if (!gone) notes.push_back(error);
    }
    for (const auto& window : windows_) {
        std::vector<PlacedBox> boxes;
        for (const auto& slot : slots_)
            // A gauge not running has no size of its own yet.
            if (slot->window == window.file.number && slot->state == SlotState::running)
                boxes.push_back({slot->key, {slot->x, slot->y, slot->drawn_width, slot->drawn_height}});
        // placement_notes judges the running gauges' drawn boxes against the window's present
        // size.
        for (auto& note : placement_notes(window.file, window.width, window.height, boxes)) notes.push_back(std::move(note));
    }
    json out = json::array();
    // All notes, from the file, from loading and from placement, are sorted by in_line_order and
    // tied to the panel file's path, or to "panel" when there is none.
    for (const auto& note : in_line_order(std::move(notes)))
        out.push_back(note_json<json>(note, file_ ? file_->path : std::filesystem::path("panel")));
    return out;
}

json LivePanel::modules() const {
    json list = json::array();
    // The module folders are read on each call; the list is not kept.
    for (const auto& module : modules_in(module_folders_)) list.push_back(module.name);
    return list;
}

}  // namespace host::live
