/*
 * Carries out the page's record requests: either a PNG of one window's picture, or a scenario TOML
 * made of a [load] section followed by the page's steps, written into the folder that --record
 * named. file_name checks each name before anything is written, toml_path writes paths relative to
 * that folder, and write_file does the writing. Requests that cannot be used throw
 * std::invalid_argument to the caller, while a write that fails is answered with 500.
 */
#include "record_files.h"

#include <fstream>
#include <stdexcept>

#include "panel_file.h"

namespace host::live {

using nlohmann::json;

namespace {

// A plain file name of letters, digits, '-', '_' and '.', ending in
// `extension`: nothing that leads out of the folder.
std::string file_name(const json& body, const char* member, const std::string& extension) {
    const json& value = body.at(member);
    if (!value.is_string()) throw std::invalid_argument(std::string("\"") + member + "\" must be a file name");
    std::string name = value.get<std::string>();
    // "dial_1.png" is accepted. Refused are ".png" (it starts with a dot and is no longer than the
    // extension), "../a.png" ('/' is not allowed), and any name of 121 characters or more.
    bool plain = !name.empty() && name.size() <= 120 && name[0] != '.' &&
                 name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.") ==
                     std::string::npos &&
                 name.size() > extension.size() && name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
    if (!plain)
        throw std::invalid_argument(std::string("\"") + member + "\" must be a file name of letters, digits, -, _ and ., ending in " +
                                    extension);
    return name;
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
    std::error_code ignored;
    // The folder, such as DIR/pictures, is made first; an error here shows up as the write
    // failing.
    std::filesystem::create_directories(file.parent_path(), ignored);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush())
        throw std::runtime_error(file.string() + " cannot be written");
}

// A path as a TOML string, from the scenario's folder, with '/'.
std::string toml_path(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path relative = std::filesystem::relative(std::filesystem::absolute(path), std::filesystem::absolute(folder), error);
    // A path that cannot be made relative is written absolute. With the folder C:/rec,
    // C:/rec/panels/a.cfg becomes "panels/a.cfg", quoted by the dump.
    auto text = (error || relative.empty() ? std::filesystem::absolute(path) : relative).generic_u8string();
    // A JSON string is a TOML basic string: the same escapes.
    return json(std::string(text.begin(), text.end())).dump();
}

}  // namespace

Answer record_files(const LivePanel& panel, const json& body) {
    const LiveOptions& options = panel.options();
    if (!options.record) return {400, {{"error", "nothing is recorded: start panelhost live with --record DIR"}}};
    const std::filesystem::path& folder = *options.record;
    try {
        if (body.contains("snapshot")) {
            std::string name = file_name(body, "snapshot", ".png");
            // Without "window", the panel's first window is taken.
            int window = body.value("window", panel.first_window());
            std::uint64_t frame = 0;
            auto picture = panel.window_picture(window, &frame);
            if (!picture) throw std::invalid_argument("the panel has no window " + std::to_string(window));
            write_file(folder / "pictures" / name, encode_png(*picture, 0, 0, picture->width, picture->height));
            return {200, {{"picture", "pictures/" + name}, {"window", window}, {"frame", frame}}};
        }
        if (body.contains("scenario")) {
            std::string name = file_name(body, "scenario", ".toml");
            const json& steps = body.at("steps");
            if (!steps.is_string()) throw std::invalid_argument("\"steps\" must be the steps as TOML text");
            std::string text = "# Recorded in the live panel's page.\n[load]\n";
            // The first source decides the form. Module files are all listed together under
            // modules; otherwise the first source is the panel, followed by the gauges folder when
            // one was given.
            bool modules = is_module_file(std::filesystem::u8path(options.sources.front()));
            if (modules) {
                text += "modules = [";
                for (std::size_t i = 0; i < options.sources.size(); ++i)
                    text += (i ? ", " : "") + toml_path(std::filesystem::u8path(options.sources[i]), folder);
                text += "]\n";
            } else {
                text += "panel = " + toml_path(std::filesystem::u8path(options.sources.front()), folder) + "\n";
                if (options.gauges) text += "gauges = " + toml_path(*options.gauges, folder) + "\n";
            }
            // The steps text follows the rate line unchanged.
            text += "rate = " + json(options.rate).dump() + "\n" + steps.get<std::string>();
            write_file(folder / name, text);
            return {200, {{"scenario", (folder / name).generic_string()}}};
        }
    } catch (const std::runtime_error& error) {
        return {500, {{"error", error.what()}}};
    }
    // A body with neither member is refused the same way.
    throw std::invalid_argument("say \"snapshot\" or \"scenario\"");
}

}  // namespace host::live
