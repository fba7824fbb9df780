# Puts the shipped configuration next to an executable without undoing a user's edits:
#   cmake -DSHIPPED=<assets/config.json> -DTARGET=<dir>/assets/config.json -P ship_config.cmake
# Beside the copy, "<name>.shipped" keeps the shipped text the copy was made from. The copy is
# (re)written when it is missing or still equal to that text, so a new shipped file reaches an
# untouched copy; an edited copy (or one of unknown origin) is kept, and a line says so.
cmake_minimum_required(VERSION 3.25)

foreach(name SHIPPED TARGET)
    if(NOT DEFINED ${name})
        message(FATAL_ERROR "ship_config.cmake needs -D${name}=<path>")
    endif()
endforeach()

get_filename_component(target_dir "${TARGET}" DIRECTORY)
get_filename_component(target_name "${TARGET}" NAME)
set(stamp "${target_dir}/.${target_name}.shipped")

file(READ "${SHIPPED}" shipped_text)
set(copy TRUE)
set(current_text "")
if(EXISTS "${TARGET}")
    file(READ "${TARGET}" current_text)
    set(previous_text "")
    set(have_previous FALSE)
    if(EXISTS "${stamp}")
        file(READ "${stamp}" previous_text)
        set(have_previous TRUE)
    endif()
    if(current_text STREQUAL shipped_text)
        set(copy FALSE)
    elseif(NOT have_previous OR NOT current_text STREQUAL previous_text)
        set(copy FALSE)
        message(STATUS "Keeping the edited ${TARGET}; the shipped one is ${SHIPPED}")
    endif()
endif()

file(MAKE_DIRECTORY "${target_dir}")
if(copy)
    file(COPY_FILE "${SHIPPED}" "${TARGET}" ONLY_IF_DIFFERENT)
endif()
# The stamp follows the shipped text only while the copy does; an edited copy keeps the stamp
# it was edited from.
if(copy OR current_text STREQUAL shipped_text)
    file(COPY_FILE "${SHIPPED}" "${stamp}" ONLY_IF_DIFFERENT)
endif()
