# What keeps a build from nothing short; bench/README.md has its figure and how it is taken.

# Unity builds: a target's sources compile in batches of one translation unit each, so the Qt,
# QCoro, GoogleTest and nlohmann headers are parsed, and their common templates instantiated, once
# a batch rather than once a file. Names at file scope (anonymous namespaces included) therefore
# meet those of the batch's other files: keep them distinct, or share them from a header. A source
# that cannot join a batch gets SKIP_UNITY_BUILD_INCLUSION with its reason on one line.
option(SPECTRUM_UNITY_BUILD "Compile each target's sources in batches" ON)
set(SPECTRUM_UNITY_BATCH_SIZE 16 CACHE STRING "Sources in one unity batch")

function(spectrum_unity target)
    if(SPECTRUM_UNITY_BUILD)
        set_target_properties(${target} PROPERTIES
            UNITY_BUILD ON
            UNITY_BUILD_MODE BATCH
            UNITY_BUILD_BATCH_SIZE ${SPECTRUM_UNITY_BATCH_SIZE})
        # In a batch the sources are included files, where GCC reports any anonymous-namespace
        # type inside a type with linkage (a coroutine frame, a template argument): harmless here.
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
endfunction()

# A target's moc step waits for its own generated headers only, not for every library it links
# to be built: its sources then compile while the layers below still build, and only the link
# waits for them. (Each target's sources still wait for the generated headers and moc output of
# the targets they use.)
set(CMAKE_AUTOGEN_ORIGIN_DEPENDS OFF)

# The fastest linker installed: mold, then lld, else the compiler's own.
include(CheckLinkerFlag)
foreach(linker mold lld)
    check_linker_flag(CXX "-fuse-ld=${linker}" SPECTRUM_LINKER_${linker})
    if(SPECTRUM_LINKER_${linker})
        add_link_options("-fuse-ld=${linker}")
        message(STATUS "linker: ${linker}")
        break()
    endif()
endforeach()

# Debug information: line tables and functions (-g1) are what a backtrace and a debugger's
# breakpoints and stepping need, at three quarters of the compile time and two thirds of the
# size of full information. A session that inspects locals configures with
# -DSPECTRUM_DEBUG_INFO=full.
set(SPECTRUM_DEBUG_INFO lines CACHE STRING "Debug information of Debug builds: lines or full")
set_property(CACHE SPECTRUM_DEBUG_INFO PROPERTY STRINGS lines full)
if(SPECTRUM_DEBUG_INFO STREQUAL "lines")
    # After CMAKE_CXX_FLAGS_DEBUG's -g on the command line, so it wins.
    add_compile_options($<$<CONFIG:Debug>:-g1>)
elseif(NOT SPECTRUM_DEBUG_INFO STREQUAL "full")
    message(FATAL_ERROR "SPECTRUM_DEBUG_INFO is lines or full, not '${SPECTRUM_DEBUG_INFO}'")
endif()
