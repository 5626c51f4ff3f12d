# The programs, the package, the AppStream release and the Debian changelog
# must all name the same version.
include(${CPACK_CONFIG})
set(version ${CPACK_PACKAGE_VERSION})
if(NOT version MATCHES "^[0-9]+\\.[0-9][0-9]+$")
    message(FATAL_ERROR "Package version '${version}' is not <major>.<two-digit minor>")
endif()

foreach(program ${APP} ${SCANNER} ${SERVER} ${HISTORY})
    get_filename_component(name ${program} NAME)
    execute_process(COMMAND ${program} --version
        RESULT_VARIABLE result OUTPUT_VARIABLE line OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0 OR NOT line STREQUAL "${name} ${version}")
        message(FATAL_ERROR "${name} --version: '${line}' (exit ${result}), "
                            "package version ${version}")
    endif()
endforeach()

file(READ ${METAINFO} metainfo)
string(REGEX MATCH "<release version=\"([^\"]*)\"" release "${metainfo}")
if(NOT CMAKE_MATCH_1 STREQUAL version)
    message(FATAL_ERROR "Newest AppStream release is '${CMAKE_MATCH_1}', package version ${version}")
endif()

file(STRINGS ${CHANGELOG} entry LIMIT_COUNT 1)
string(REGEX MATCH "^[^ ]+ \\(([^)]*)\\)" entry "${entry}")
if(NOT CMAKE_MATCH_1 STREQUAL version)
    message(FATAL_ERROR "Newest changelog entry is '${CMAKE_MATCH_1}', package version ${version}")
endif()
