# The target graph follows the layers: a target owns one folder under src/ (less the folders of
# deeper targets), sits in one layer, and links only targets of its own layer or below. Features
# link no other feature. Targets marked NO_WIDGETS must not reach Qt Widgets, even indirectly.
# At the end of the configure step the graph goes to build/layer_graph.json and
# cmake/check_layers.py checks it; CTest runs the same check, with fixtures that must fail.

set(SPECTRUM_LAYERS lib protocol auth_modules services widgets shared_features features app)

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
    set_property(GLOBAL APPEND PROPERTY SPECTRUM_TARGETS ${target})
endfunction()

# spectrum_feature(<name> [NAMESPACE <ns>] [FOLDER <folder under src/app/features>]
#                  [LAYER shared_features] [PUBLIC ...] [PRIVATE ...])
# A feature: its folder src/app/features/<folder> (made when missing), its namespace (every
# source of the feature opens it; the layer check reads them), its target feature_<name> in the
# features layer, and, when tests/app/features/<folder> holds tests, their executable
# feature_<name>_tests.
function(spectrum_feature name)
    cmake_parse_arguments(ARG "" "NAMESPACE;FOLDER;LAYER" "PUBLIC;PRIVATE" ${ARGN})
    # A feature that other features build on (the mind map model and view) sits one layer
    # below them; features of the top layer still link no other feature.
    if(NOT ARG_LAYER)
        set(ARG_LAYER features)
    endif()
    if(NOT ARG_NAMESPACE)
        set(ARG_NAMESPACE ${name})
    endif()
    if(NOT ARG_FOLDER)
        set(ARG_FOLDER ${name})
    endif()
    set(folder "app/features/${ARG_FOLDER}")
    file(MAKE_DIRECTORY "${PROJECT_SOURCE_DIR}/src/${folder}")
    spectrum_library(feature_${name} LAYER ${ARG_LAYER} FOLDER ${folder}
        PUBLIC spectrum_core spectrum_services spectrum_shared_widgets ${ARG_PUBLIC}
        PRIVATE ${ARG_PRIVATE})
    set_target_properties(feature_${name} PROPERTIES SPECTRUM_NAMESPACE ${ARG_NAMESPACE})

    file(GLOB_RECURSE tests CONFIGURE_DEPENDS
        "${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp" "${PROJECT_SOURCE_DIR}/tests/${folder}/*.h")
    if(tests AND SPECTRUM_BUILD_TESTS)
        spectrum_test_executable(feature_${name}_tests SOURCES ${tests}
            LIBRARIES feature_${name} test_app_support Qt6::Test)
        # Views of a feature render into the component gallery's folder (ctest -R Gallery).
        target_compile_definitions(feature_${name}_tests PRIVATE
            GALLERY_DIR="${CMAKE_BINARY_DIR}/gallery")
    endif()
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
