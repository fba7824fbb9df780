# Runs cmake/ship_config.cmake as a build does, on a scratch folder:
#   cmake -DSCRIPT=<ship_config.cmake> -DWORK=<scratch dir> -P ship_config_test.cmake
# A rebuild must not undo a user's edit, and a new shipped file must still reach an untouched
# copy.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/source")
set(shipped "${WORK}/source/config.json")
set(copy "${WORK}/bin/assets/config.json")

function(ship)
    execute_process(COMMAND "${CMAKE_COMMAND}" -DSHIPPED=${shipped} -DTARGET=${copy}
                            -P "${SCRIPT}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "ship_config.cmake failed: ${output}")
    endif()
endfunction()

function(expect_copy step text)
    file(READ "${copy}" actual)
    if(NOT actual STREQUAL text)
        message(FATAL_ERROR "${step}: the copy holds '${actual}', expected '${text}'")
    endif()
endfunction()

set(first "{\"apiUrl\":\"http://shipped.invalid/\"}")
set(second "{\"apiUrl\":\"http://shipped.invalid/\",\"newKey\":1}")
set(edited "{\"apiUrl\":\"http://127.0.0.1:9/\"}")

file(WRITE "${shipped}" "${first}")
ship()
expect_copy("missing copy" "${first}")

file(WRITE "${shipped}" "${second}")
ship()
expect_copy("untouched copy, new shipped file" "${second}")

file(WRITE "${copy}" "${edited}")
ship()
expect_copy("edited copy, rebuild" "${edited}")

file(WRITE "${shipped}" "${first}")
ship()
expect_copy("edited copy, new shipped file" "${edited}")

file(REMOVE "${copy}")
ship()
expect_copy("deleted copy" "${first}")

# A copy from before the stamp existed is of unknown origin: kept unless it is the shipped one.
file(REMOVE "${WORK}/bin/assets/.config.json.shipped")
file(WRITE "${copy}" "${edited}")
ship()
expect_copy("edited copy without a stamp" "${edited}")

file(REMOVE_RECURSE "${WORK}")
