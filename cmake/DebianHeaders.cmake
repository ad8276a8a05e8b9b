# Header-only libraries from the distribution's packages (nlohmann-json3-dev,
# libboost-dev, libcli11-dev, libtomlplusplus-dev), seen by the Windows build through a folder of
# their own: the rest of /usr/include is Linux's and must stay out of it.
set(DEBIAN_HEADERS_DIR ${CMAKE_BINARY_DIR}/debian-headers)
file(MAKE_DIRECTORY ${DEBIAN_HEADERS_DIR})
foreach(library nlohmann boost CLI toml++)
    if(NOT EXISTS /usr/include/${library})
        message(FATAL_ERROR "/usr/include/${library} is missing: ./build.sh installs its Debian package")
    endif()
    if(NOT EXISTS ${DEBIAN_HEADERS_DIR}/${library})
        file(CREATE_LINK /usr/include/${library} ${DEBIAN_HEADERS_DIR}/${library} SYMBOLIC)
    endif()
endforeach()
