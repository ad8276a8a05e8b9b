# OPG_VERSION: the version of this build, as the release archive's name and
# `panelhost --version` give it. It is the newest tag that `git describe
# --tags` finds ("v1.2.0" gives 1.2.0; commits after it give
# 1.2.0-3-g1a2b3c4), or the project's VERSION where there is no tag or no git.
# OPG_SOURCE_DATE: the time of the commit built (seconds since 1970), or
# 1980-01-01, the first time a zip can hold, without git: the one time every
# file of the release carries.
#
# CMake configures again when HEAD moves or a tag is made, so that a tag
# made after the first configure is seen by the next build.

set(OPG_VERSION ${PROJECT_VERSION})
set(OPG_SOURCE_DATE 315532800)
find_package(Git QUIET)

# git_output(<variable> <git arguments>...): what git prints, or empty
# where it fails (no repository, no tag).
function(git_output variable)
    execute_process(COMMAND ${GIT_EXECUTABLE} ${ARGN} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE output RESULT_VARIABLE status
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT status EQUAL 0)
        set(output "")
    endif()
    set(${variable} "${output}" PARENT_SCOPE)
endfunction()

if(GIT_EXECUTABLE)
    git_output(described describe --tags)
    if(described MATCHES "^v?([0-9].*)$")
        set(OPG_VERSION ${CMAKE_MATCH_1})
    endif()
    git_output(commit_time log -1 --format=%ct)
    if(commit_time MATCHES "^[0-9]+$")
        set(OPG_SOURCE_DATE ${commit_time})
    endif()
    foreach(which git-dir git-common-dir)
        git_output(folder rev-parse --${which})
        if(folder)
            get_filename_component(folder ${folder} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
            foreach(watched HEAD packed-refs refs/tags logs/HEAD)
                if(EXISTS ${folder}/${watched})
                    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${folder}/${watched})
                endif()
            endforeach()
        endif()
    endforeach()
endif()
if(NOT OPG_VERSION MATCHES "^[0-9A-Za-z.+_-]+$")
    message(FATAL_ERROR "Version \"${OPG_VERSION}\" from git describe is not fit for a file name")
endif()
message(STATUS "Version: ${OPG_VERSION}")
