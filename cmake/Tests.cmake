# Test executables: one per area or feature keeps linking cheap; every case still runs as its own
# CTest test on Qt's offscreen platform.
include(GoogleTest)

function(spectrum_test_executable name)
    cmake_parse_arguments(ARG "" "TEST_FILTER" "SOURCES;LIBRARIES" ${ARGN})
    # A filter leaves out cases that only make sense under a wrapper, which adds them itself.
    set(filter)
    if(ARG_TEST_FILTER)
        set(filter TEST_FILTER "${ARG_TEST_FILTER}")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE test_main test_support ${ARG_LIBRARIES})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    spectrum_warnings(${name})
    spectrum_unity(${name})
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        NO_PRETTY_VALUES
        ${filter}
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endfunction()
