// The live panel's page: its files, embedded in the program when it is
// built (host/live/server/page/), served from memory.
#pragma once

#include <cstddef>
#include <string_view>

namespace host::live {

struct PageAsset {
    const char* path;          // "/index.html"
    const char* content_type;  // "text/html; charset=utf-8"
    const unsigned char* data;
    std::size_t size;
};

// The file of that path, or nothing: no other file is ever served.
const PageAsset* find_page_asset(std::string_view path);

}  // namespace host::live
