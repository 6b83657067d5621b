# SPDX-License-Identifier: GPL-3.0-or-later
# The SQLite library the program ships: built beside the executable from the
# sources scripts/setup prepared. Never linked; the driver loads it at run time.
set(TESSALY_CACHE "$ENV{TESSALY_CACHE}")
if(NOT TESSALY_CACHE)
    if(DEFINED ENV{XDG_CACHE_HOME})
        set(TESSALY_CACHE "$ENV{XDG_CACHE_HOME}/tessaly-solo")
    else()
        set(TESSALY_CACHE "$ENV{HOME}/.cache/tessaly-solo")
    endif()
endif()
set(TESSALY_SQLITE_SRC "${TESSALY_CACHE}/sqlite-src")
if(NOT EXISTS "${TESSALY_SQLITE_SRC}/sqlite3.c")
    message(FATAL_ERROR "Bundled SQLite sources missing in ${TESSALY_SQLITE_SRC}: run scripts/setup")
endif()

pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)

add_library(sqlite3solo SHARED
    "${TESSALY_SQLITE_SRC}/sqlite3.c"
    "${TESSALY_SQLITE_SRC}/sqlite3recover.c")
set_target_properties(sqlite3solo PROPERTIES
    OUTPUT_NAME "sqlite3-solo"
    C_VISIBILITY_PRESET default)
target_include_directories(sqlite3solo PRIVATE "${TESSALY_SQLITE_SRC}")
# Our own flags: the amalgamation's package flags omit entry points we require.
target_compile_definitions(sqlite3solo PRIVATE
    SQLITE_THREADSAFE=1
    SQLITE_ENABLE_FTS3
    SQLITE_ENABLE_FTS3_PARENTHESIS
    SQLITE_ENABLE_FTS4
    SQLITE_ENABLE_FTS5
    SQLITE_ENABLE_RTREE
    SQLITE_ENABLE_GEOPOLY
    SQLITE_ENABLE_COLUMN_METADATA
    SQLITE_ENABLE_DBSTAT_VTAB
    SQLITE_ENABLE_DBPAGE_VTAB
    SQLITE_ENABLE_MATH_FUNCTIONS
    SQLITE_ENABLE_ICU
    SQLITE_ENABLE_LOAD_EXTENSION
    SQLITE_DQS=3
    NDEBUG)
# The amalgamation is third-party code: build it optimised and without our warnings.
target_compile_options(sqlite3solo PRIVATE -O2 -w)
if(TESSALY_FUZZ)
    # AddressSanitizer still sees our buffers misused inside it; undefined
    # behaviour checks of its code would triple the compile of the tree's longest
    # step and report nothing of ours.
    target_compile_options(sqlite3solo PRIVATE -fno-sanitize=undefined)
endif()
target_link_libraries(sqlite3solo PRIVATE PkgConfig::ICU Threads::Threads ${CMAKE_DL_LIBS} m)
target_link_options(sqlite3solo PRIVATE -Wl,-Bsymbolic)
set(TESSALY_BUNDLED_SQLITE_NAME "libsqlite3-solo.so")

# The sqlite3 shell on the bundled library, with the page reader its .recover
# needs: what benchmarks and the recover tests compare with. Third-party code,
# built without our warnings, and only in the normal tree (a sanitizer tree
# checks our code, not the shell's).
if(EXISTS "${TESSALY_CACHE}/sqlite-shell/shell.c" AND NOT TESSALY_SANITIZE AND NOT TESSALY_FUZZ)
    add_executable(sqlite3_shell "${TESSALY_CACHE}/sqlite-shell/shell.c")
    target_include_directories(sqlite3_shell PRIVATE "${TESSALY_SQLITE_SRC}")
    target_compile_options(sqlite3_shell PRIVATE -O2 -w)
    target_compile_definitions(sqlite3_shell PRIVATE SQLITE_ENABLE_DBPAGE_VTAB)
    target_link_libraries(sqlite3_shell PRIVATE sqlite3solo m ${CMAKE_DL_LIBS} Threads::Threads)
endif()
