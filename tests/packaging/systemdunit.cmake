# Checks the installed unit UNIT under STAGE as systemd would see it:
# `systemd-analyze verify` with the unit's paths pointed into the stage, and
# `systemd-analyze security --offline=true` at most MAX_EXPOSURE.
set(unit ${STAGE}/lib/systemd/system/${UNIT})
if(NOT EXISTS ${unit})
    message(FATAL_ERROR "${unit} is not installed")
endif()

# verify needs the program and the manual page where the unit names them.
file(READ ${unit} text)
string(REPLACE "/usr/bin/" "${STAGE}/usr/bin/" text "${text}")
set(work ${CMAKE_CURRENT_BINARY_DIR}/systemd-unit-check)
file(REMOVE_RECURSE ${work})
file(WRITE ${work}/${UNIT} "${text}")
set(ENV{MANPATH} ${STAGE}/usr/share/man)
execute_process(COMMAND systemd-analyze verify ${work}/${UNIT}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "systemd-analyze verify: exit ${result}\n${out}${err}")
endif()

execute_process(COMMAND systemd-analyze security --offline=true --no-pager ${unit}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCH "Overall exposure level for [^:]*: ([0-9]+\\.[0-9]+)" line "${out}")
if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "systemd-analyze security gave no exposure level: exit ${result}\n${out}${err}")
endif()
if(CMAKE_MATCH_1 GREATER MAX_EXPOSURE)
    message(FATAL_ERROR "Exposure ${CMAKE_MATCH_1} is above ${MAX_EXPOSURE}:\n${out}")
endif()
message(STATUS "${line}")
