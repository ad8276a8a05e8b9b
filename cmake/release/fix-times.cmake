# Run by CPack on the staged release before it packs it: every file and
# folder gets the commit's time and one mode, so that the archive depends
# on the files' bytes alone. CPACK_TEMPORARY_INSTALL_DIRECTORY is the
# staging folder.
set(stage ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
if(NOT IS_DIRECTORY "${stage}")
    message(FATAL_ERROR "fix-times: no staged release at '${stage}'")
endif()
execute_process(
    COMMAND find . -exec touch -h -d @${CPACK_OPG_SOURCE_DATE} {} +
    COMMAND_ERROR_IS_FATAL ANY WORKING_DIRECTORY ${stage})
execute_process(
    COMMAND find . -type d -exec chmod 0755 {} +
    COMMAND_ERROR_IS_FATAL ANY WORKING_DIRECTORY ${stage})
execute_process(
    COMMAND find . -type f -exec chmod 0644 {} +
    COMMAND_ERROR_IS_FATAL ANY WORKING_DIRECTORY ${stage})
execute_process(
    COMMAND chmod 0755 panelhost.exe
    COMMAND_ERROR_IS_FATAL ANY WORKING_DIRECTORY ${stage})
