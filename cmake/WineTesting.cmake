# Test programs run under Wine through CTest. Where the processor can run
# 32-bit code, Wine runs here with one prefix per build folder; where it
# cannot, every test program runs in a 32-bit test machine under
# qemu-system-i386 (tools/winevm), started once per test run (or by the
# first test program run outside CTest; it then stops after an idle time).
# Either way a setup fixture prepares Wine before the first test needs it.
find_program(WINE_PROGRAM wine REQUIRED)

set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(WINE_HOME ${CMAKE_BINARY_DIR}/test-home)
set(WINE_VM_STATE ${CMAKE_BINARY_DIR}/winevm)
set(WINE_VM_TOOLS ${PROJECT_SOURCE_DIR}/tools/winevm)
file(MAKE_DIRECTORY ${WINE_HOME})

# OPG_WINE_MODE: auto (native where this processor runs 32-bit code, the
# test machine elsewhere), native, or vm (the test machine even where Wine
# could run here: how the emulated path is tried on such a machine).
set(OPG_WINE_MODE auto CACHE STRING "Where Wine runs the test programs: auto, native or vm")
set_property(CACHE OPG_WINE_MODE PROPERTY STRINGS auto native vm)
if(OPG_WINE_MODE STREQUAL native OR OPG_WINE_MODE STREQUAL vm)
    set(WINE_MODE ${OPG_WINE_MODE})
elseif(OPG_WINE_MODE STREQUAL auto)
    # A 32-bit program that runs only through qemu's user-mode emulator
    # does not count.
    execute_process(COMMAND /usr/lib/wine/wine --version RESULT_VARIABLE wine32_status
                    OUTPUT_QUIET ERROR_QUIET)
    if(wine32_status EQUAL 0 AND NOT EXISTS /proc/sys/fs/binfmt_misc/opg-i386
       AND NOT EXISTS /proc/sys/fs/binfmt_misc/qemu-i386)
        set(WINE_MODE native)
    else()
        set(WINE_MODE vm)
    endif()
else()
    message(FATAL_ERROR "OPG_WINE_MODE is auto, native or vm, not '${OPG_WINE_MODE}'")
endif()
# How many times longer the host's and the tests' time limits are: 1 on a
# real processor, tools/winevm/time-scale in the emulated machine. The
# machine's jobs get it from tools/winevm/run; the tests that run here
# (Python, Node) from WINE_TEST_ENVIRONMENT.
set(WINE_TIME_SCALE 1)
if(WINE_MODE STREQUAL vm)
    message(STATUS "Test programs run in the 32-bit test machine (tools/winevm)")
    file(STRINGS ${WINE_VM_TOOLS}/time-scale WINE_TIME_SCALE LIMIT_COUNT 1)
endif()
set(WINE_TEST_ENVIRONMENT "OPG_TIME_SCALE=${WINE_TIME_SCALE}")
# The panelhost launcher, run by a test, uses the test machine rather than a
# machine of its own: no second machine to start, and wine.stop ends it.
if(WINE_MODE STREQUAL vm)
    list(APPEND WINE_TEST_ENVIRONMENT "PANELHOST_VM_STATE=${WINE_VM_STATE}")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

enable_testing()
if(WINE_MODE STREQUAL native)
    add_test(NAME wine.start COMMAND ${CMAKE_BINARY_DIR}/wine-run wineboot --init)
    set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
else()
    add_test(NAME wine.start
             COMMAND ${WINE_VM_TOOLS}/start ${WINE_VM_STATE} ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
    add_test(NAME wine.stop COMMAND ${WINE_VM_TOOLS}/stop ${WINE_VM_STATE})
    set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 3600)
    set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)
endif()
# Wine's heap checks for panelhost.exe in the tests' prefix: a freed block is
# filled (0xFEEEFEEE) and a block's end guarded, so that a use after free or
# an overrun faults where it happens instead of corrupting what comes next.
add_test(NAME wine.heap_checks
         COMMAND ${CMAKE_BINARY_DIR}/wine-run reg add
                 "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\panelhost.exe"
                 /v GlobalFlag /t REG_DWORD /d 0x30 /f)
set_tests_properties(wine.heap_checks PROPERTIES FIXTURES_SETUP wine DEPENDS wine.start TIMEOUT 600)

# add_wine_test(<name> <target> [args...]): one CTest entry for a test program.
function(add_wine_test name target)
    add_test(NAME ${name} COMMAND ${target} ${ARGN})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 900)
endfunction()
