# Renders each manual page given after the script as man does at 80 columns;
# fails on any warning from man or groff.
set(ENV{MANWIDTH} 80)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 3 ${last})
    set(page ${CMAKE_ARGV${i}})
    execute_process(COMMAND man --warnings -l ${page}
        RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
    if(NOT result EQUAL 0 OR NOT warnings STREQUAL "" OR text STREQUAL "")
        message(FATAL_ERROR "${page}: exit ${result}\n${warnings}")
    endif()
endforeach()
