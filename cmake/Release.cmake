# The release: one zip for simulator users, made by CPack's ZIP generator
# (`cmake --build build --target package`):
#
#   open-panel-gauges-<OPG_VERSION>-win32.zip
#     Gauges/<the project's modules>.gau   for the simulator's Gauges folder
#     panelhost.exe                        the tool, its page built in
#     panels/default.cfg                   the five gauges on one panel
#     README.txt                           for simulator users
#
# panelhost.exe is linked statically (host/CMakeLists.txt): it imports only
# DLLs that Windows ships; the unpack test checks that.
#
# The same commit gives the same archive, byte for byte: CPack's ZIP
# generator takes each entry's times from the staged files (their change
# times included, which cannot be set; it honours SOURCE_DATE_EPOCH only for
# DEB) and packs in the file system's order, so normalise.cmake rewrites the
# archive with the commit's time (OPG_SOURCE_DATE) and sorted entries.

get_property(release_modules GLOBAL PROPERTY GAUGE_MODULES)
foreach(module ${release_modules})
    install(FILES $<TARGET_FILE:${module}> DESTINATION Gauges COMPONENT release)
endforeach()
install(PROGRAMS $<TARGET_FILE:panelhost> DESTINATION . COMPONENT release)
install(FILES ${PROJECT_SOURCE_DIR}/panels/default.cfg DESTINATION panels COMPONENT release)
configure_file(${CMAKE_CURRENT_LIST_DIR}/release/README.txt.in ${CMAKE_BINARY_DIR}/release/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/release/README.txt DESTINATION . COMPONENT release)

set(OPG_RELEASE_NAME open-panel-gauges-${OPG_VERSION}-win32)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME open-panel-gauges)
set(CPACK_PACKAGE_VERSION ${OPG_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${OPG_RELEASE_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_COMPONENTS_ALL release)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/release)
if(Python3_EXECUTABLE)
    set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/release/normalise.cmake)
    set(CPACK_OPG_SOURCE_DATE ${OPG_SOURCE_DATE})
    set(CPACK_OPG_PYTHON ${Python3_EXECUTABLE})
else()
    message(WARNING "python3 is missing: the release archive carries the build's file times")
endif()
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)

# Where build.sh and the unpack test find the archive.
set(OPG_RELEASE_ARCHIVE ${CMAKE_BINARY_DIR}/release/${OPG_RELEASE_NAME}.zip)
file(WRITE ${CMAKE_BINARY_DIR}/release/archive-name ${OPG_RELEASE_ARCHIVE}\n)
