# Run by CPack after it packed the release: each archive rewritten with one
# time and sorted entries (normalise_zip.py says why).
foreach(archive ${CPACK_PACKAGE_FILES})
    execute_process(
        COMMAND ${CPACK_OPG_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/normalise_zip.py ${archive} ${CPACK_OPG_SOURCE_DATE}
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
