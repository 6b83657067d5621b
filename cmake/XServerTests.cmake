# SPDX-License-Identifier: GPL-3.0-or-later
# A test program's cases once more under a real (virtual) X server, where focus,
# activation, screens and window frames are the window system's. Each case is a
# CTest test of its own with a server of its own: one program run for minutes
# fails a loaded machine's time limit however sound the code is, and two cases
# running at once must not share focus. The list is read from the built
# program when CTest starts after a build, so a new case is picked up.
#
#   tessaly_x_server_tests(<target> [FILTER <gtest filter>] [NAME <name>] [GROUP <n>])
#
# GROUP n runs up to n cases of one suite in one test (one server, one
# process), for a program of many short cases where a server's start would be
# most of each test's time.
#
# The server runs without GLX: the windows draw in software, and loading the GL
# driver would be most of each server's start.
#
# Run with -P, the same file writes a program's list as CTest commands.

if(CMAKE_SCRIPT_MODE_FILE)
    set(filter_args)
    if(FILTER)
        set(filter_args "--gtest_filter=${FILTER}")
    endif()
    execute_process(
        COMMAND "${EXECUTABLE}" --gtest_list_tests ${filter_args}
        TIMEOUT 60
        OUTPUT_VARIABLE listing
        ERROR_VARIABLE errors
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Could not list the tests of ${EXECUTABLE} (${result}):\n${listing}${errors}")
    endif()
    # Case names are identifiers, with "/" and an index where a case is one of a
    # table; what gtest prints after "#" (the parameter) is left out.
    string(REPLACE "\n" ";" lines "${listing}")
    set(script "")
    set(suite "")
    set(cases "")
    macro(add_suite)
        list(LENGTH cases count)
        if(count GREATER 0)
            math(EXPR groups "(${count} + ${GROUP} - 1) / ${GROUP}")
            set(first 0)
            foreach(group RANGE 1 ${groups})
                math(EXPR last "${first} + ${GROUP} - 1")
                if(last GREATER_EQUAL count)
                    math(EXPR last "${count} - 1")
                endif()
                set(filter "")
                foreach(i RANGE ${first} ${last})
                    list(GET cases ${i} case)
                    string(APPEND filter ":${suite}.${case}")
                endforeach()
                string(SUBSTRING "${filter}" 1 -1 filter)
                # A skip in the output marks the whole test skipped: only a test of one case looks for it.
                set(skip " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
                if(GROUP EQUAL 1)
                    set(name "${suite}.${case}.UnderXServer")
                elseif(groups EQUAL 1)
                    set(name "${suite}.UnderXServer")
                    set(skip "")
                else()
                    set(name "${suite}.UnderXServer.${group}")
                    set(skip "")
                endif()
                string(APPEND script
                    "add_test([==[${name}]==] xvfb-run --auto-servernum"
                    " [==[--server-args=-screen 0 1280x1024x24 -extension GLX]==]"
                    " [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
                    "set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=xcb"
                    "${skip} LABELS x-server)\n")
                math(EXPR first "${last} + 1")
            endforeach()
        endif()
        set(cases "")
    endmacro()
    foreach(line IN LISTS lines)
        string(REGEX REPLACE " *#.*$" "" line "${line}")
        if(line MATCHES "^([A-Za-z0-9_/]+)\\.$")
            add_suite()
            set(suite "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^  ([A-Za-z0-9_/]+)$" AND NOT suite STREQUAL "")
            set(case "${CMAKE_MATCH_1}")
            if(NOT suite MATCHES "^DISABLED_|/DISABLED_" AND NOT case MATCHES "^DISABLED_")
                list(APPEND cases "${case}")
            endif()
        elseif(line MATCHES "^  ")
            # A case this reading cannot name would be lost without a word.
            message(FATAL_ERROR "Unexpected case in the test list of ${EXECUTABLE}: \"${line}\"")
        endif()
    endforeach()
    add_suite()
    if(script STREQUAL "")
        message(FATAL_ERROR "${EXECUTABLE} lists no tests${filter_args}")
    endif()
    # Whole or not at all: another CTest may be reading it.
    string(RANDOM LENGTH 8 tag)
    file(WRITE "${OUTPUT}.${tag}" "${script}")
    file(RENAME "${OUTPUT}.${tag}" "${OUTPUT}")
    return()
endif()

function(tessaly_x_server_tests TARGET)
    cmake_parse_arguments(ARG "" "FILTER;NAME;GROUP" "" ${ARGN})
    if(NOT ARG_GROUP)
        set(ARG_GROUP 1)
    endif()
    if(NOT ARG_NAME)
        set(ARG_NAME "${TARGET}")
    endif()
    set(base "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_under_x_server")
    set(list_file "${base}_tests.cmake")
    set(script "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    # Read when CTest starts, and listed again whenever the program or this
    # file is newer than the list.
    file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"set(executable \"$<TARGET_FILE:${TARGET}>\")
if(EXISTS \"\${executable}\")
    if(NOT EXISTS \"${list_file}\" OR NOT \"${list_file}\" IS_NEWER_THAN \"\${executable}\" OR
       NOT \"${list_file}\" IS_NEWER_THAN \"${script}\")
        execute_process(COMMAND \"${CMAKE_COMMAND}\" -D \"EXECUTABLE=\${executable}\" -D [==[FILTER=${ARG_FILTER}]==] -D GROUP=${ARG_GROUP}
                                -D \"OUTPUT=${list_file}\" -P \"${script}\" RESULT_VARIABLE listed)
        if(NOT listed EQUAL 0)
            file(REMOVE \"${list_file}\")
        endif()
    endif()
endif()
if(EXISTS \"${list_file}\")
    include(\"${list_file}\")
else()
    add_test(${ARG_NAME}_under_x_server_NOT_BUILT ${ARG_NAME}_under_x_server_NOT_BUILT)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
