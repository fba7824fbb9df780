# The target graph follows the layers, and the folders are the layers: a target owns one folder
# under its layer's folder (less the folders of deeper targets), sits in one layer, and links
# only targets of its own layer or below. Features link no other feature. Targets marked
# NO_WIDGETS must not reach Qt Widgets, even indirectly. At the end of the configure step the
# graph goes to build/layer_graph.json and cmake/check_layers.py checks it; CTest runs the same
# check, with fixtures that must fail.

set(SPECTRUM_LAYERS lib protocol services widgets shared_features features app)
# Each layer's folder under src/, in the order of SPECTRUM_LAYERS.
set(SPECTRUM_LAYER_FOLDERS lib protocol services widgets shared features app)

# spectrum_library(<target> LAYER <layer> FOLDER <folder under src> [NO_WIDGETS]
#                  [SOURCES ...] [PUBLIC ...] [PRIVATE ...])
# Without SOURCES, every .cpp and .h of the folder (not of deeper target folders) is compiled.
function(spectrum_library target)
    cmake_parse_arguments(ARG "NO_WIDGETS" "LAYER;FOLDER" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
    if(NOT ARG_LAYER IN_LIST SPECTRUM_LAYERS)
        message(FATAL_ERROR "${target}: unknown layer '${ARG_LAYER}'")
    endif()
    set(folder "${PROJECT_SOURCE_DIR}/src/${ARG_FOLDER}")
    if(ARG_SOURCES)
        list(TRANSFORM ARG_SOURCES PREPEND "${folder}/")
        set(sources ${ARG_SOURCES})
    else()
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${folder}/*.cpp" "${folder}/*.h")
    endif()
    # Leave out the folders of deeper targets, declared before or after this one.
    get_property(owned GLOBAL PROPERTY SPECTRUM_TARGET_FOLDERS)
    foreach(other IN LISTS owned)
        if(other MATCHES "^${folder}/")
            list(FILTER sources EXCLUDE REGEX "^${other}/")
        endif()
    endforeach()
    get_property(targets GLOBAL PROPERTY SPECTRUM_TARGETS)
    foreach(other IN LISTS targets)
        get_target_property(other_folder ${other} SPECTRUM_FOLDER)
        if(other_folder AND "${folder}" MATCHES "^${PROJECT_SOURCE_DIR}/${other_folder}/")
            get_target_property(other_sources ${other} SOURCES)
            list(FILTER other_sources EXCLUDE REGEX "^${folder}/")
            set_property(TARGET ${other} PROPERTY SOURCES ${other_sources})
        endif()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY SPECTRUM_TARGET_FOLDERS "${folder}")
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
    set_target_properties(${target} PROPERTIES AUTOMOC ON
        SPECTRUM_LAYER ${ARG_LAYER}
        SPECTRUM_FOLDER "src/${ARG_FOLDER}"
        SPECTRUM_NO_WIDGETS ${ARG_NO_WIDGETS})
    spectrum_warnings(${target})
    spectrum_unity(${target})
    set_property(GLOBAL APPEND PROPERTY SPECTRUM_TARGETS ${target})
endfunction()

# spectrum_feature(<name> [LAYER shared_features] [ERROR_RULES] [PUBLIC ...] [PRIVATE ...])
# A feature has one name: its folder src/features/<name> (src/shared/<name> for a shared
# feature, which other features build on), its namespace <name> (every source opens it; the
# layer check reads them), its target feature_<name> (shared_<name>), and, when
# tests/features/<name> (tests/shared/<name>) holds tests, their executable <target>_tests.
# The application links every feature declared here (SPECTRUM_FEATURES). ERROR_RULES says that
# <name>_error_rules.h in the feature's folder declares <name>::registerErrorRules(), which the
# application then calls at start-up (spectrum_generate_feature_error_rules).
function(spectrum_feature name)
    cmake_parse_arguments(ARG "ERROR_RULES" "LAYER" "PUBLIC;PRIVATE" ${ARGN})
    if(NOT ARG_LAYER)
        set(ARG_LAYER features)
    endif()
    if(ARG_LAYER STREQUAL "features")
        set(folder "features/${name}")
        set(target feature_${name})
    elseif(ARG_LAYER STREQUAL "shared_features")
        set(folder "shared/${name}")
        set(target shared_${name})
    else()
        message(FATAL_ERROR "${name}: a feature sits in the features or shared_features layer")
    endif()
    file(MAKE_DIRECTORY "${PROJECT_SOURCE_DIR}/src/${folder}")
    spectrum_library(${target} LAYER ${ARG_LAYER} FOLDER ${folder}
        PUBLIC spectrum_core spectrum_session spectrum_shared_widgets ${ARG_PUBLIC}
        PRIVATE ${ARG_PRIVATE})
    set_target_properties(${target} PROPERTIES SPECTRUM_NAMESPACE ${name})
    set_property(GLOBAL APPEND PROPERTY SPECTRUM_FEATURES ${target})
    if(ARG_ERROR_RULES)
        set(header "${folder}/${name}_error_rules.h")
        # Fail here rather than in the generated file, where the cause is harder to see.
        if(NOT EXISTS "${PROJECT_SOURCE_DIR}/src/${header}")
            message(FATAL_ERROR "${name}: ERROR_RULES needs src/${header} declaring "
                                "${name}::registerErrorRules()")
        endif()
        set_target_properties(${target} PROPERTIES SPECTRUM_ERROR_RULES_HEADER "${header}")
        set_property(GLOBAL APPEND PROPERTY SPECTRUM_ERROR_RULE_FEATURES ${target})
    endif()

    file(GLOB_RECURSE tests CONFIGURE_DEPENDS
        "${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp" "${PROJECT_SOURCE_DIR}/tests/${folder}/*.h")
    if(tests AND SPECTRUM_BUILD_TESTS)
        spectrum_test_executable(${target}_tests SOURCES ${tests}
            LIBRARIES ${target} test_app_support Qt6::Test)
        # Views of a feature render into the component gallery's folder (ctest -R Gallery).
        target_compile_definitions(${target}_tests PRIVATE
            GALLERY_DIR="${CMAKE_BINARY_DIR}/gallery")
    endif()
endfunction()

# Adds to `target` the definition of app::registerFeatureErrorRules() (declared in
# app/feature_errors.h): one call of <name>::registerErrorRules() for each feature declared with
# ERROR_RULES, in the order of the declarations, which is the order the error handler tries them.
function(spectrum_generate_feature_error_rules target)
    get_property(features GLOBAL PROPERTY SPECTRUM_ERROR_RULE_FEATURES)
    set(includes "app/feature_errors.h")
    set(calls "")
    foreach(feature IN LISTS features)
        get_target_property(header ${feature} SPECTRUM_ERROR_RULES_HEADER)
        get_target_property(namespace ${feature} SPECTRUM_NAMESPACE)
        list(APPEND includes "${header}")
        string(APPEND calls "    ${namespace}::registerErrorRules();\n")
    endforeach()
    # One block of includes in the order clang-format sorts them, so the file needs no reformatting.
    list(SORT includes)
    list(TRANSFORM includes PREPEND "#include \"")
    list(TRANSFORM includes APPEND "\"")
    list(JOIN includes "\n" includes)
    if(calls)
        set(body "{\n${calls}}")
    else()
        set(body "{}")
    endif()
    set(output "${CMAKE_BINARY_DIR}/generated/app/feature_error_rules.cpp")
    # CONFIGURE writes only when the text changed, so a new configure step rebuilds nothing.
    file(CONFIGURE OUTPUT "${output}" @ONLY CONTENT
"// Generated by cmake/Layers.cmake from the features declared with ERROR_RULES; do not edit.

@includes@

namespace app {

void registerFeatureErrorRules() @body@

}  // namespace app
")
    target_sources(${target} PRIVATE "${output}")
endfunction()

# Writes the graph of every project target and of the imported targets they reach.
function(spectrum_write_layer_graph path)
    get_property(targets GLOBAL PROPERTY SPECTRUM_TARGETS)
    set(json "{\n  \"source_root\": \"${PROJECT_SOURCE_DIR}\",\n  \"layers\": [")
    set(separator "")
    foreach(layer IN LISTS SPECTRUM_LAYERS)
        string(APPEND json "${separator}\"${layer}\"")
        set(separator ", ")
    endforeach()
    string(APPEND json "],\n  \"layer_folders\": [")
    set(separator "")
    foreach(folder IN LISTS SPECTRUM_LAYER_FOLDERS)
        string(APPEND json "${separator}\"src/${folder}\"")
        set(separator ", ")
    endforeach()
    string(APPEND json "],\n  \"targets\": {")
    set(pending ${targets})
    set(seen "")
    set(separator "\n")
    while(pending)
        list(POP_FRONT pending target)
        if(target IN_LIST seen OR NOT TARGET ${target})
            continue()
        endif()
        list(APPEND seen ${target})
        get_target_property(imported ${target} IMPORTED)
        # Targets outside the layer rule (generated resources, test support) are followed for
        # what they link, like imported ones.
        if(NOT target IN_LIST targets)
            set(imported TRUE)
        endif()
        get_target_property(aliased ${target} ALIASED_TARGET)
        set(links "")
        if(aliased)
            set(links ${aliased})
        else()
            set(properties INTERFACE_LINK_LIBRARIES)
            if(NOT imported)
                list(APPEND properties LINK_LIBRARIES)
            endif()
            foreach(property IN LISTS properties)
                get_target_property(values ${target} ${property})
                if(values)
                    list(APPEND links ${values})
                endif()
            endforeach()
        endif()
        # Keep target names only: unwrap $<LINK_ONLY:x> and drop other generator expressions,
        # flags and plain library files.
        set(names "")
        foreach(link IN LISTS links)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            if(link MATCHES "^\\$<|^-|^/" OR NOT TARGET ${link})
                continue()
            endif()
            list(APPEND names ${link})
            list(APPEND pending ${link})
        endforeach()
        list(REMOVE_DUPLICATES names)
        string(APPEND json "${separator}    \"${target}\": {")
        set(separator ",\n")
        if(imported OR aliased)
            string(APPEND json "\"imported\": true")
        else()
            get_target_property(layer ${target} SPECTRUM_LAYER)
            get_target_property(folder ${target} SPECTRUM_FOLDER)
            get_target_property(no_widgets ${target} SPECTRUM_NO_WIDGETS)
            get_target_property(namespace ${target} SPECTRUM_NAMESPACE)
            get_target_property(sources ${target} SOURCES)
            get_target_property(source_dir ${target} SOURCE_DIR)
            set(files "")
            foreach(source IN LISTS sources)
                if(source MATCHES "^\\$<")
                    continue()
                endif()
                cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE
                           OUTPUT_VARIABLE source)
                if(source MATCHES "^${PROJECT_SOURCE_DIR}/")
                    file(RELATIVE_PATH source "${PROJECT_SOURCE_DIR}" "${source}")
                    string(APPEND files "\"${source}\", ")
                endif()
            endforeach()
            string(REGEX REPLACE ", $" "" files "${files}")
            if(no_widgets)
                set(no_widgets true)
            else()
                set(no_widgets false)
            endif()
            string(APPEND json "\"layer\": \"${layer}\", \"folder\": \"${folder}\", "
                               "\"no_widgets\": ${no_widgets}, ")
            if(namespace)
                string(APPEND json "\"namespace\": \"${namespace}\", ")
            endif()
            string(APPEND json "\"sources\": [${files}]")
        endif()
        set(quoted "")
        foreach(link IN LISTS names)
            string(APPEND quoted "\"${link}\", ")
        endforeach()
        string(REGEX REPLACE ", $" "" quoted "${quoted}")
        string(APPEND json ", \"links\": [${quoted}]}")
    endwhile()
    string(APPEND json "\n  }\n}\n")
    file(WRITE "${path}" "${json}")
endfunction()

# Checks the graph now, so a violation stops the configure step; CTest checks it again.
function(spectrum_check_layers)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(graph "${CMAKE_BINARY_DIR}/layer_graph.json")
    spectrum_write_layer_graph("${graph}")
    execute_process(
        COMMAND ${Python3_EXECUTABLE} "${PROJECT_SOURCE_DIR}/cmake/check_layers.py" "${graph}"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "The target graph breaks the layer rule (see above).")
    endif()
    if(SPECTRUM_BUILD_TESTS)
        add_test(NAME LayerRule.BuildGraph COMMAND ${Python3_EXECUTABLE}
            "${PROJECT_SOURCE_DIR}/cmake/check_layers.py" "${graph}")
        add_test(NAME LayerRule.RejectsEachKindOfViolation COMMAND ${Python3_EXECUTABLE}
            "${PROJECT_SOURCE_DIR}/cmake/check_layers.py" --self-test)
    endif()
endfunction()
