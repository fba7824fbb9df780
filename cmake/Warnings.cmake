# Warnings are errors in our own code by default (CI and development builds); a newer compiler
# with new warnings need not stop a user's build: -DSPECTRUM_WARNINGS_AS_ERRORS=OFF.
# Third-party headers come in as system includes.
option(SPECTRUM_WARNINGS_AS_ERRORS "Treat compiler warnings in the project's code as errors" ON)

function(spectrum_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow
        -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough
        -Wno-missing-field-initializers
        $<$<BOOL:${SPECTRUM_WARNINGS_AS_ERRORS}>:-Werror>
        # GCC 12's flow analysis at -O3 reports shared pointers inside nested optionals as
        # maybe uninitialised where they are not; it stays a warning so Release builds go on.
        $<$<AND:$<CXX_COMPILER_ID:GNU>,$<BOOL:${SPECTRUM_WARNINGS_AS_ERRORS}>>:-Wno-error=maybe-uninitialized>)
endfunction()
