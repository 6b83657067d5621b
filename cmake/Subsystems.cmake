# SPDX-License-Identifier: GPL-3.0-or-later
# A header that arrives after the first build is globbed in at the next build,
# but the moc step, which only watches the headers it saw, does not rerun for
# it: when the list of sources changes, drop the step's time stamp.
function(tessaly_moc_follows_sources TARGET SOURCES)
    set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_sources.txt")
    set(old "")
    if(EXISTS "${list_file}")
        file(READ "${list_file}" old)
    endif()
    if(NOT old STREQUAL "${SOURCES}")
        file(WRITE "${list_file}" "${SOURCES}")
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_autogen/timestamp")
    endif()
endfunction()

# One static library per subsystem; sources are every .cpp/.h in its folder and
# the folders under it, which group its units by concern.
function(tessaly_subsystem NAME)
    cmake_parse_arguments(ARG "" "" "DEPENDS;QT" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    if(NOT sources MATCHES "\\.cpp")
        # Nothing built here yet: the subsystem only names its dependencies.
        add_library(${NAME} INTERFACE)
        target_include_directories(${NAME} INTERFACE "${PROJECT_SOURCE_DIR}/src")
        target_link_libraries(${NAME} INTERFACE ${ARG_DEPENDS} Qt6::Core)
        return()
    endif()
    add_library(${NAME} STATIC ${sources})
    tessaly_moc_follows_sources(${NAME} "${sources}")
    target_include_directories(${NAME} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_compile_options(${NAME} PRIVATE -Wall -Wextra)
    target_link_libraries(${NAME} PUBLIC ${ARG_DEPENDS} Qt6::Core Threads::Threads ${CMAKE_DL_LIBS})
    foreach(qt ${ARG_QT})
        target_link_libraries(${NAME} PUBLIC Qt6::${qt})
    endforeach()
endfunction()

# One test executable per subsystem: every *.test.cpp in tests/<subsystem>.
function(tessaly_subsystem_tests NAME)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    if(NOT sources)
        return()
    endif()
    add_executable(${NAME}_tests ${sources})
    tessaly_moc_follows_sources(${NAME}_tests "${sources}")
    target_compile_options(${NAME}_tests PRIVATE -Wall -Wextra)
    target_link_libraries(${NAME}_tests PRIVATE ${NAME} ${ARG_DEPENDS} testsupport GTest::gtest GTest::gmock)
    add_dependencies(${NAME}_tests sqlite3solo)
    gtest_discover_tests(${NAME}_tests
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
