/*
 * Builds the JSON report that `check` prints for one module by loading it into a PanelHost,
 * reading its gauge header, linkage and routine addresses, then starting and installing the gauge
 * so its element list and mouse list can be read before it is killed and stopped. After that it
 * walks the module's resources, version strings, its own import table and the PE import directory.
 * Defects from loading, or errors the host recorded while the gauge ran, end up in the report's
 * defect list. Helpers in the unnamed namespace turn each record into a JSON value, and addresses
 * go through place so they read as image offsets.
 */
#include "module_report.h"

#include <winver.h>

#include <cstring>

#include "renderer.h"
#include "simulation.h"

namespace host {

namespace {

// Thin wrapper so every number in the report goes through the same hex formatting.
std::string hex_text(unsigned long long value) { return hex(value); }

// Addresses of module code and data as offsets into the image, so that a
// report reads the same wherever Windows put the module.
std::string place(const Module& module, const void* address) {
    // A null callback or record pointer reads as "null" rather than as an address.
    if (!address) return "null";
    auto value = reinterpret_cast<std::uintptr_t>(address);
    // For an image based at 0x10000000, the address 0x10001234 becomes "+" followed by the hex
    // text of 0x1234.
    if (module.image().contains(value)) return "+" + hex_text(value - module.image().base());
    // Anything outside the image keeps its absolute hex value and is marked so the reader does not
    // take it for an offset.
    return hex_text(value) + " (outside the image)";
}

Json defect_value(const Defect& defect) {
    Json value = Json::object();
    // The "at" key joins record and field with a dot, so record "header" and field "size" give
    // "header.size"; the parts are also kept separately.
    value["at"] = defect.record + "." + defect.field;
    value["record"] = defect.record;
    value["field"] = defect.field;
    value["problem"] = defect.problem;
    return value;
}

Json module_var(const ModuleVar& var) {
    // A zero token means the element reads no variable and is written as "none"; the token-name
    // step later relies on that exact text.
    return Json(var.token ? hex_text(var.token) : std::string("none"));
}

// The header is reinterpreted as the concrete element record chosen by state.kind, so the kind
// must match the record's real layout. Every kind gets the common header fields; needle, icon and
// string records add their own fields and fill tokens and callbacks. Kinds not listed get empty
// tokens and callbacks.
Json element_value(const Module& module, const Gauge& gauge, const ElementState& state, int index) {
    const ElementHeader& header = *state.record;
    Json value = Json::object();
    value["index"] = index;
    value["parent"] = state.parent;
    value["kind"] = element_kind_name(state.kind);
    value["record"] = place(module, &header);
    value["bitmap"] = header.resource_id == no_resource ? std::string("none") : hex_text(header.resource_id);
    Json position = Json::array();
    position.push_back(static_cast<int>(header.position_x));
    position.push_back(static_cast<int>(header.position_y));
    value["position"] = position;
    Json origin = Json::array();
    origin.push_back(static_cast<int>(header.origin_x));
    origin.push_back(static_cast<int>(header.origin_y));
    value["origin"] = origin;
    value["image_flags"] = hex_text(header.image_flags);
    Json failures = Json::array();
    // The failure list ends either at a null list pointer or at the first record whose key is
    // zero; that terminating record is not reported.
    for (const FailureRecord* failure = header.failure_list; failure && failure->failure_key; ++failure) {
        Json entry = Json::array();
        entry.push_back(hex_text(failure->failure_key));
        entry.push_back(hex_text(failure->failure_action));
        failures.push_back(entry);
    }
    value["failures"] = failures;
    Json tokens = Json::array();
    Json callbacks = Json::object();
    switch (state.kind) {
        case element_needle: {
            const auto& needle = reinterpret_cast<const NeedleElement&>(header);
            tokens.push_back(module_var(needle.source));
            callbacks["value_callback"] = place(module, reinterpret_cast<const void*>(needle.value_callback));
            value["tokens"] = tokens;
            value["callbacks"] = callbacks;
            Json anchor = Json::array();
            anchor.push_back(static_cast<int>(needle.scale_anchor_x));
            anchor.push_back(static_cast<int>(needle.scale_anchor_y));
            value["scale_anchor"] = anchor;
            Json scale = Json::array();
            // Only the first scale_count points are read, so the count must not exceed the points
            // in the module's scale array.
            for (std::uint32_t i = 0; i < needle.scale_count; ++i) {
                const NonlinearityPoint& point = needle.scale[i];
                Json row = Json::object();
                row["value"] = json_number(point.scale_value);
                Json mark = Json::array();
                mark.push_back(static_cast<int>(point.point_x));
                mark.push_back(static_cast<int>(point.point_y));
                row["mark"] = mark;
                // The angle is the direction from the element's position to that scale mark,
                // computed by direction_from from the four coordinates.
                row["angle"] = json_number(direction_from(header.position_x, header.position_y, point.point_x, point.point_y));
                scale.push_back(row);
            }
            value["scale"] = scale;
            break;
        }
        case element_icon: {
            const auto& icon = reinterpret_cast<const IconElement&>(header);
            tokens.push_back(module_var(icon.source));
            callbacks["value_callback"] = place(module, reinterpret_cast<const void*>(icon.value_callback));
            value["tokens"] = tokens;
            value["callbacks"] = callbacks;
            value["picture_count"] = icon.picture_count;
            Json pictures = Json::array();
            // Picture ids are derived rather than read: with three pictures they are resource_id,
            // resource_id plus icon_picture_step, and resource_id plus twice that step.
            for (std::uint32_t i = 0; i < icon.picture_count; ++i)
                pictures.push_back(hex_text(icon.header.resource_id + icon_picture_step * i));
            value["pictures"] = pictures;
            break;
        }
        case element_string: {
            const auto& text = reinterpret_cast<const StringElement&>(header);
            Json sources = Json::array();
            // A string element always has three source slots, each with its token and its source
            // callback reported in the same order.
            for (int i = 0; i < 3; ++i) {
                tokens.push_back(module_var(text.sources[i]));
                sources.push_back(place(module, reinterpret_cast<const void*>(text.source_callbacks[i])));
            }
            callbacks["source_callbacks"] = sources;
            callbacks["string_callback"] = place(module, reinterpret_cast<const void*>(text.string_callback));
            value["tokens"] = tokens;
            value["callbacks"] = callbacks;
            Json box = Json::array();
            box.push_back(static_cast<int>(text.box_width));
            box.push_back(static_cast<int>(text.box_height));
            value["box"] = box;
            value["text_colour"] = hex_text(text.text_colour);
            value["background_colour"] = hex_text(text.background_colour);
            value["highlight_colour"] = hex_text(text.highlight_colour);
            // The font name is bounded by its array size because the module's array need not end
            // in a zero byte.
            value["font_name"] = std::string(text.font_name, strnlen(text.font_name, sizeof text.font_name));
            value["font_used"] = font_face_used(text);
            value["font_weight"] = text.font_weight;
            value["font_charset"] = text.font_charset;
            value["text_format"] = hex_text(text.text_format);
            value["max_chars"] = text.max_chars;
            break;
        }
        default:
            value["tokens"] = tokens;
            value["callbacks"] = callbacks;
            break;
    }
    // Each token by the catalogue's name.
    if (!tokens.empty()) {
        Json names = Json::array();
        for (const auto& token : tokens) {
            const TokenName* name = nullptr;
            // Each hex token is parsed back to a number and looked up in the catalogue; text that
            // does not parse is looked up as zero.
            if (token.is_string()) name = token_name(number_from_text(token.get<std::string>()).value_or(0));
            // Tokens with no catalogue entry show "none" when they were written as none and "not
            // in the catalogue" otherwise.
            names.push_back(name ? name->name : token == "none" ? "none" : "not in the catalogue");
        }
        value["token_names"] = names;
    }
    (void)gauge;
    return value;
}

const char* rect_kind_name(std::uint32_t kind) {
    switch (kind) {
        case mouse_list_end: return "end";
        case mouse_group_start: return "group start";
        case mouse_area: return "area";
        case mouse_group_end: return "group end";
        // A rectangle kind outside the four known ones shows as "?" instead of failing the report.
        default: return "?";
    }
}

Json mouse_value(const Module& module, const Gauge& gauge) {
    Json list = Json::array();
    // Every record counted by mouse_records is reported, including group markers and the end
    // record, in list order.
    for (std::size_t i = 0; i < gauge.mouse_records(); ++i) {
        const MouseRect& rect = gauge.mouse_list()[i];
        Json row = Json::object();
        row["kind"] = rect_kind_name(rect.rect_kind);
        Json box = Json::array();
        for (int v : {rect.area_x, rect.area_y, rect.area_width, rect.area_height}) box.push_back(v);
        row["box"] = box;
        row["cursor"] = static_cast<int>(rect.cursor);
        row["help_id"] = hex_text(rect.help_id);
        row["mouse_flags"] = hex_text(rect.mouse_flags);
        row["event_id"] = hex_text(rect.event_id);
        // The event name is added only when the key-event catalogue knows the id; otherwise the
        // row has just the hex id.
        if (const KeyEventName* name = key_event_name(rect.event_id)) row["event_name"] = name->name;
        row["handler"] = place(module, reinterpret_cast<const void*>(rect.handler));
        list.push_back(row);
    }
    return list;
}

std::string resource_name(LPCSTR name) {
    // Integer resource ids are shown in hex and string names as they are.
    if (IS_INTRESOURCE(name)) return hex_text(reinterpret_cast<std::uintptr_t>(name));
    return name;
}

std::string resource_type_name(LPCSTR type) {
    if (IS_INTRESOURCE(type)) {
        // The common integer resource types get their usual names; any other integer type falls
        // back to hex.
        switch (reinterpret_cast<std::uintptr_t>(type)) {
            case 2: return "BITMAP";
            case 16: return "VERSION";
            case 6: return "STRING";
            case 24: return "MANIFEST";
            default: return hex_text(reinterpret_cast<std::uintptr_t>(type));
        }
    }
    return type;
}

// Context carried through all three levels of resource enumeration, so each language callback can
// append its row to the same list.
struct ResourceWalk {
    HMODULE module;
    Json* list;
    LPCSTR type;
};

// Called once for each type, name and language found; it records one row and returns TRUE so
// enumeration goes on.
BOOL CALLBACK on_language(HMODULE module, LPCSTR type, LPCSTR name, WORD language, LONG_PTR context) {
    auto& walk = *reinterpret_cast<ResourceWalk*>(context);
    HRSRC found = FindResourceExA(module, type, name, language);
    Json row = Json::object();
    row["type"] = resource_type_name(type);
    row["name"] = resource_name(name);
    row["language"] = hex_text(language);
    // If FindResourceExA cannot find the entry again, its size is written as zero rather than
    // skipping the row.
    row["size"] = static_cast<std::uint32_t>(found ? SizeofResource(module, found) : 0);
    walk.list->push_back(row);
    return TRUE;
}

// Each name found starts enumeration of its languages, passing the same context on.
BOOL CALLBACK on_name(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR context) {
    EnumResourceLanguagesA(module, type, name, on_language, context);
    return TRUE;
}

// Each type found starts enumeration of its names, passing the same context on.
BOOL CALLBACK on_type(HMODULE module, LPSTR type, LONG_PTR context) {
    EnumResourceNamesA(module, type, on_name, context);
    return TRUE;
}

Json resources_value(HMODULE module) {
    Json list = Json::array();
    ResourceWalk walk{module, &list, nullptr};
    // Rows come in the order Windows enumerates types, then names, then languages.
    EnumResourceTypesA(module, on_type, reinterpret_cast<LONG_PTR>(&walk));
    return list;
}

// Returns an empty object when the module has no version resource with id 1, when it cannot be
// loaded, or when it has no translation table.
Json version_value(HMODULE module) {
    Json strings = Json::object();
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), reinterpret_cast<LPCSTR>(RT_VERSION));
    if (!found) return strings;
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    DWORD size = SizeofResource(module, found);
    if (!data || !size) return strings;
    // VerQueryValue may write into the block: work on a copy.
    std::vector<char> block(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    // The buffer is grown past the copied data, zero-filled, so VerQueryValue has room to write
    // beyond the resource bytes.
    block.resize(size * 2 + 64);
    struct Translation {
        WORD language;
        WORD codepage;
    }* translations = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) ||
        length < sizeof(Translation))
        return strings;
    char prefix[64];
    // Only the first translation is used: its language and codepage form the StringFileInfo path
    // as two four-digit hex values.
    std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04x%04x\\", translations[0].language,
                  translations[0].codepage);
    for (const char* key : {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
                            "OriginalFilename", "ProductName", "ProductVersion", "Comments"}) {
        char* text = nullptr;
        UINT text_length = 0;
        std::string query = std::string(prefix) + key;
        // Keys the module does not define are left out of the object rather than written as empty
        // strings.
        if (VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &text_length) && text)
            strings[key] = std::string(text, strnlen(text, text_length));
    }
    return strings;
}

// The Windows functions the module imports, from its PE import directory.
Json windows_imports(const ModuleImage& image) {
    Json list = Json::array();
    auto base = image.base();
    auto dos = image.read<IMAGE_DOS_HEADER>(base);
    if (!dos) return list;
    // The headers are read as 32-bit PE; e_lfanew gives the offset of the NT headers from the
    // image base.
    auto nt = image.read<IMAGE_NT_HEADERS32>(base + dos->e_lfanew);
    if (!nt) return list;
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A module with no import directory gives an empty list.
    if (!directory.VirtualAddress) return list;
    // Descriptors are read one after another until one cannot be read or has no library name.
    for (std::uintptr_t at = base + directory.VirtualAddress;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        auto descriptor = image.read<IMAGE_IMPORT_DESCRIPTOR>(at);
        if (!descriptor || !descriptor->Name) break;
        auto library = image.read_string(base + descriptor->Name, 255);
        // When the unbound name table is absent, the address table is read instead.
        std::uint32_t thunks = descriptor->OriginalFirstThunk ? descriptor->OriginalFirstThunk : descriptor->FirstThunk;
        for (std::uintptr_t thunk = base + thunks;; thunk += 4) {
            auto entry = image.read<std::uint32_t>(thunk);
            // Each library's thunk list ends at a zero entry or at an entry outside the readable
            // image.
            if (!entry || !*entry) break;
            std::string name;
            if (*entry & IMAGE_ORDINAL_FLAG32) {
                // Imports by ordinal are written as "#" and the ordinal from the low 16 bits.
                name = "#" + std::to_string(*entry & 0xFFFF);
            } else {
                // Imports by name skip the two-byte hint that comes before the name.
                auto text = image.read_string(base + *entry + 2, 255);
                name = text ? *text : "?";
            }
            list.push_back((library ? *library : std::string("?")) + "!" + name);
        }
    }
    return list;
}

}  // namespace

// The report fills in step by step, so a module refused at load time yields only its file name and
// defects, and sound stays false.
ModuleReport report_module(PanelHost& host, const std::filesystem::path& path) {
    ModuleReport report;
    Json& value = report.value;
    value = Json::object();
    value["file"] = path.filename().string();
    // Loading checks every record first; a module it refuses is reported by
    // its defects.
    Module* loaded = nullptr;
    try {
        loaded = &host.load(path);
    } catch (const ModuleRejected& rejected) {
        Json list = Json::array();
        for (const auto& defect : rejected.defects()) list.push_back(defect_value(defect));
        value["defects"] = list;
        return report;
    }
    Module& module = *loaded;
    Gauge& gauge = module.gauge();
    value["gauge"] = gauge.name();
    // Header values are read before any module code runs, so they show what the module declares.
    value["nominal_size"] = gauge.header()->nominal_size;
    value["header_version"] = hex_text(gauge.header()->header_version);

    Json linkage = Json::object();
    linkage["linkage_id"] = hex_text(module.linkage()->linkage_id);
    linkage["module_start"] = place(module, reinterpret_cast<const void*>(module.linkage()->module_start));
    linkage["module_stop"] = place(module, reinterpret_cast<const void*>(module.linkage()->module_stop));
    value["linkage"] = linkage;

    Json routines = Json::object();
    const GaugeHeader& header = *gauge.header();
    routines["gauge_query"] = place(module, reinterpret_cast<const void*>(header.gauge_query));
    routines["gauge_install"] = place(module, reinterpret_cast<const void*>(header.gauge_install));
    routines["gauge_initialize"] = place(module, reinterpret_cast<const void*>(header.gauge_initialize));
    routines["gauge_update"] = place(module, reinterpret_cast<const void*>(header.gauge_update));
    routines["gauge_generate"] = place(module, reinterpret_cast<const void*>(header.gauge_generate));
    routines["gauge_draw"] = place(module, reinterpret_cast<const void*>(header.gauge_draw));
    routines["gauge_kill"] = place(module, reinterpret_cast<const void*>(header.gauge_kill));
    value["routines"] = routines;

    // Start, query and install run before elements and mouse areas are read, because the element
    // states and mouse list are read from the installed gauge.
    module.module_start();
    gauge.query();
    gauge.install(0);
    GaugeSize size = gauge_size(gauge);
    Json pixels = Json::array();
    pixels.push_back(size.width);
    pixels.push_back(size.height);
    value["size"] = pixels;

    Json elements = Json::array();
    for (std::size_t i = 0; i < gauge.elements().size(); ++i)
        elements.push_back(element_value(module, gauge, gauge.elements()[i], static_cast<int>(i)));
    value["elements"] = elements;
    value["mouse_registered"] = gauge.mouse_registered();
    value["mouse"] = mouse_value(module, gauge);
    // The gauge is killed and the module stopped before resources are read; those come from the
    // module handle and need no running gauge.
    gauge.kill();
    module.module_stop();

    value["resources"] = resources_value(module.handle());
    value["version"] = version_value(module.handle());
    Json imports = Json::array();
    // The module's import table ends at the first entry whose id and pointer are both zero.
    for (const ImportEntry* entry = module.import_table(); entry->import_id || entry->import_pointer; ++entry) {
        Json row = Json::object();
        row["import_id"] = hex_text(entry->import_id);
        // An entry pointing at the host's service table is named so; any other pointer is shown as
        // an image offset or absolute address.
        row["filled"] = (entry->import_pointer == &host.services() ? std::string("the host's PanelServices")
                                                                    : place(module, entry->import_pointer));
        imports.push_back(row);
    }
    value["import_table"] = imports;
    value["windows_imports"] = windows_imports(module.image());

    Json list = Json::array();
    // Errors the host recorded while the gauge ran become defects of a run.install record, keeping
    // the same shape as load defects.
    for (const auto& error : host.errors()) {
        Json row = Json::object();
        row["at"] = "run.install";
        row["record"] = "run";
        row["field"] = "install";
        row["problem"] = error;
        list.push_back(row);
    }
    value["defects"] = list;
    // The module counts as sound only when the host recorded no error.
    report.sound = host.errors().empty();
    return report;
}

}  // namespace host
