# Writes a C++ source holding the page's files as bytes, for
# find_page_asset: cmake -DPAGE_DIR=... -DOUTPUT=... -P embed_page.cmake
file(GLOB files RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*)
list(SORT files)
set(arrays "")
set(table "")
set(index 0)
foreach(name ${files})
    if(IS_DIRECTORY ${PAGE_DIR}/${name})
        continue()
    endif()
    get_filename_component(extension ${name} EXT)
    if(extension STREQUAL ".html")
        set(type "text/html; charset=utf-8")
    elseif(extension STREQUAL ".js")
        set(type "text/javascript; charset=utf-8")
    elseif(extension STREQUAL ".css")
        set(type "text/css; charset=utf-8")
    elseif(extension STREQUAL ".svg")
        set(type "image/svg+xml")
    elseif(extension STREQUAL ".png")
        set(type "image/png")
    else()
        message(FATAL_ERROR "page file ${name}: no content type known for ${extension}")
    endif()
    file(READ ${PAGE_DIR}/${name} hex HEX)
    file(SIZE ${PAGE_DIR}/${name} size)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
    string(APPEND arrays "const unsigned char file_${index}[] = {\n${bytes}0};\n")
    string(APPEND table "    {\"/${name}\", \"${type}\", file_${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Generated from host/live/server/page/ by embed_page.cmake when the program is built.
#include \"page_assets.h\"

namespace host::live {

namespace {
${arrays}
const PageAsset assets[] = {
${table}};
}  // namespace

const PageAsset* find_page_asset(std::string_view path) {
    for (const auto& asset : assets)
        if (path == asset.path) return &asset;
    return nullptr;
}

}  // namespace host::live
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
