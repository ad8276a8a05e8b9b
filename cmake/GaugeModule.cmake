# add_gauge_module(<target> NAME <gauge name>
#                  SOURCES <C++ sources>...
#                  RESOURCES <.def> <.rc>... [<artwork>...]
#                  [LIBS <Windows import libraries or static libraries>...]
#                  [IMPORTS <dll>:<function>...]
#                  [TEST_ONLY])
#
# Builds one gauge module: a 32-bit DLL named "<gauge name>.gau" that links
# no C or C++ runtime, asks for nothing newer than Windows 4.0, uses the x87
# unit only, and exports what its .def file lists. A copy goes to dist/.
#
# RESOURCES holds the module's .def file (its exports and its file name),
# its .rc files (the bitmaps, sounds and version block), and may name the
# artwork too. Every file that goes into the module is a dependency of it:
# each file an .rc names (`0x1000 BITMAP "face.bmp"`, `KLICK WAV "klick.wav"`)
# or includes (`#include "version_block.rc"`), found as the resource compiler
# finds it (beside the .rc, then in the module's include folders), and every
# artwork file listed. Change a bitmap and the module is built again. The .rc
# files are read when CMake configures, and CMake configures again when one
# of them changes. A file an .rc names that is not there stops the configure
# with the .rc's file and line.
#
# LIBS: import libraries (user32, kernel32, dsound, ...) and static
# libraries the module links besides the gauge frame.
#
# IMPORTS lists every Windows function the module may import; the module
# file test fails on any other.
#
# A TEST_ONLY module is built for the tests alone: it goes neither to dist/
# nor into the list of the project's modules (GAUGE_MODULES) that the module
# tests and the release take.

set(GAUGE_COMPILE_OPTIONS
    -march=i586 -mtune=generic -mno-mmx -mno-sse -mfpmath=387
    -O2 -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -fno-stack-protector -fno-threadsafe-statics -fno-ident
    -Wall -Wextra -Wno-missing-field-initializers)

set(GAUGE_LINK_OPTIONS
    -nostdlib -shared
    -Wl,--entry,_module_dll_entry@12
    -Wl,--major-os-version,4 -Wl,--minor-os-version,0
    -Wl,--major-subsystem-version,4 -Wl,--minor-subsystem-version,0
    -Wl,--subsystem,windows:4.0
    -Wl,--no-insert-timestamp
    -s)

set(GAUGE_DIST_DIR ${PROJECT_SOURCE_DIR}/dist)

function(add_gauge_module target)
    cmake_parse_arguments(GAUGE "TEST_ONLY" "NAME" "SOURCES;RESOURCES;LIBS;IMPORTS" ${ARGN})
    if(GAUGE_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "add_gauge_module(${target}): unknown arguments ${GAUGE_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT GAUGE_NAME OR NOT GAUGE_SOURCES)
        message(FATAL_ERROR "add_gauge_module(${target}): NAME and SOURCES are required")
    endif()
    set(definitions)
    set(scripts)
    set(artwork)
    foreach(file ${GAUGE_RESOURCES})
        get_filename_component(file "${file}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        if(file MATCHES "\\.[dD][eE][fF]$")
            list(APPEND definitions ${file})
        elseif(file MATCHES "\\.[rR][cC]$")
            list(APPEND scripts ${file})
        else()
            list(APPEND artwork ${file})
        endif()
    endforeach()
    list(LENGTH definitions definition_count)
    if(NOT definition_count EQUAL 1 OR NOT scripts)
        message(FATAL_ERROR "add_gauge_module(${target}): RESOURCES needs one .def file and an .rc file")
    endif()

    add_library(${target} MODULE ${GAUGE_SOURCES} ${scripts} ${definitions})
    target_link_libraries(${target} PRIVATE gauge_frame ${GAUGE_LIBS})
    target_compile_options(${target} PRIVATE ${GAUGE_COMPILE_OPTIONS})
    target_link_options(${target} PRIVATE ${GAUGE_LINK_OPTIONS})
    set_target_properties(${target} PROPERTIES
        PREFIX "" OUTPUT_NAME "${GAUGE_NAME}" SUFFIX ".gau")
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(TARGET ${target} PROPERTY GAUGE_NAME "${GAUGE_NAME}")
    set_property(TARGET ${target} PROPERTY GAUGE_IMPORTS "${GAUGE_IMPORTS}")
    set_property(TARGET ${target} PROPERTY GAUGE_RESOURCE_SCRIPTS "${scripts}")
    set_property(TARGET ${target} PROPERTY GAUGE_ARTWORK "${artwork}")
    # The include folders a module's CMakeLists adds after this call are
    # where the resource compiler looks too: read the .rc files once the
    # folder's CMakeLists is done.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _gauge_module_resource_depends [[${target}]])")
    if(GAUGE_TEST_ONLY)
        return()
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory ${GAUGE_DIST_DIR}
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${GAUGE_DIST_DIR}/)
    set_property(GLOBAL APPEND PROPERTY GAUGE_MODULES ${target})
endfunction()

# The files one .rc brings into its module, and those of the files it
# includes, into the list named by `out`. `folders`: where the resource
# compiler looks for a file that is not beside the .rc.
function(_gauge_resource_inputs script folders out)
    set(found ${${out}})
    set(pending ${script})
    while(pending)
        list(POP_FRONT pending current)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${current})
        get_filename_component(current_dir ${current} DIRECTORY)
        file(STRINGS ${current} lines)
        set(line_number 0)
        foreach(line IN LISTS lines)
            math(EXPR line_number "${line_number} + 1")
            set(name)
            set(included FALSE)
            # #include "file", and <id> <TYPE> [options] "file" (BITMAP, WAV,
            # ICON, any type of the module's own). Comments are not read.
            if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
                set(name ${CMAKE_MATCH_1})
                set(included TRUE)
            elseif(line MATCHES "^[ \t]*[A-Za-z0-9_]+[ \t]+[A-Za-z0-9_]+[ \t]+([A-Za-z_ \t]*[ \t])?\"([^\"]+)\"[ \t]*(//.*)?$")
                set(name ${CMAKE_MATCH_2})
            endif()
            if(NOT name)
                continue()
            endif()
            set(path)
            foreach(folder ${current_dir} ${folders})
                if(EXISTS ${folder}/${name} AND NOT IS_DIRECTORY ${folder}/${name})
                    get_filename_component(path ${folder}/${name} ABSOLUTE)
                    break()
                endif()
            endforeach()
            if(NOT path)
                if(included AND line MATCHES "<")
                    continue() # a system header of the resource compiler's own
                endif()
                message(FATAL_ERROR "${current}:${line_number}: \"${name}\" is not beside it nor in the module's include folders (${folders})")
            endif()
            if(path IN_LIST found)
                continue()
            endif()
            list(APPEND found ${path})
            if(included)
                list(APPEND pending ${path})
            endif()
        endforeach()
    endwhile()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Makes every file the module's .rc files name or include, and its listed
# artwork, a dependency of the compiled resources: neither Make's nor
# Ninja's scanning sees a BITMAP line.
function(_gauge_module_resource_depends target)
    get_target_property(scripts ${target} GAUGE_RESOURCE_SCRIPTS)
    get_target_property(artwork ${target} GAUGE_ARTWORK)
    set(folders)
    foreach(property INCLUDE_DIRECTORIES)
        get_target_property(own ${target} ${property})
        if(own)
            list(APPEND folders ${own})
        endif()
    endforeach()
    get_target_property(frame gauge_frame INTERFACE_INCLUDE_DIRECTORIES)
    if(frame)
        list(APPEND folders ${frame})
    endif()
    list(FILTER folders EXCLUDE REGEX "\\$<")
    set(every_input)
    foreach(script ${scripts})
        set(inputs ${artwork})
        _gauge_resource_inputs(${script} "${folders}" inputs)
        set_property(SOURCE ${script} PROPERTY OBJECT_DEPENDS ${inputs})
        list(APPEND every_input ${inputs})
    endforeach()
    list(REMOVE_DUPLICATES every_input)
    set_property(TARGET ${target} PROPERTY GAUGE_RESOURCE_INPUTS ${every_input})
endfunction()
