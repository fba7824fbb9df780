# Generates the C++ of every record definition (*.records) under `root` into the build folder and
# adds it to `target`. The generator runs again when a definition or the generator changes.
function(spectrum_generate_records target root)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    file(GLOB_RECURSE definitions CONFIGURE_DEPENDS "${root}/*.records")
    list(SORT definitions)
    file(GLOB_RECURSE endpoints CONFIGURE_DEPENDS "${root}/*.endpoints")
    set(output_root "${CMAKE_BINARY_DIR}/generated")
    set(class_names "${root}/protocol/class_names.txt")
    set(outputs
        "${output_root}/protocol/generated/modules.h"
        "${output_root}/protocol/generated/model_fwd.h"
        "${output_root}/protocol/generated/forms.h"
        "${output_root}/protocol/generated/records.h"
        "${output_root}/protocol/generated/class_names.cpp"
        "${output_root}/protocol/generated/record_samples.json"
        "${output_root}/protocol/generated/endpoints.h"
        "${output_root}/protocol/generated/endpoints.cpp"
        "${output_root}/protocol/generated/module_protocols.h"
        "${output_root}/protocol/generated/module_protocols.cpp"
        "${output_root}/protocol/generated/module_callers.h"
        "${output_root}/protocol/generated/module_callers.cpp"
        "${output_root}/protocol/generated/client_groups.h"
        "${output_root}/protocol/generated/client_groups.cpp"
        "${output_root}/protocol/generated/record_readers.h")
    foreach(definition IN LISTS definitions)
        file(RELATIVE_PATH relative "${root}" "${definition}")
        string(REGEX REPLACE "\\.records$" "" stem "${relative}")
        get_filename_component(name "${stem}" NAME)
        # The forms and module files hold only forms and prefixes; they produce no code of their own.
        if(NOT name STREQUAL "forms" AND NOT name STREQUAL "modules")
            list(APPEND outputs "${output_root}/${stem}.h" "${output_root}/${stem}.cpp")
        endif()
    endforeach()
    set(generator "${PROJECT_SOURCE_DIR}/cmake/generate_records.py")
    set(helpers "${PROJECT_SOURCE_DIR}/cmake/generated_files.py")
    add_custom_command(
        OUTPUT ${outputs}
        COMMAND Python3::Interpreter "${generator}" "${output_root}" "${root}" "${class_names}"
                ${definitions} ${endpoints}
        DEPENDS "${generator}" "${helpers}" "${class_names}" ${definitions} ${endpoints}
        COMMENT "Generating the protocol records"
        VERBATIM)
    target_sources(${target} PRIVATE ${outputs})
    target_include_directories(${target} PUBLIC "${output_root}")
endfunction()
