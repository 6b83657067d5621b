# SPDX-License-Identifier: GPL-3.0-or-later
# A ThreadSanitizer tree links ThreadCheckerClone.c (which says why) into every
# executable it builds: the tests, the program and the helpers they start.
# Included after every folder is added, so it finds them all.
add_library(threadcheckerclone OBJECT "${CMAKE_CURRENT_LIST_DIR}/ThreadCheckerClone.c")
set_target_properties(threadcheckerclone PROPERTIES AUTOMOC OFF)
target_link_libraries(threadcheckerclone PUBLIC ${CMAKE_DL_LIBS})

function(tessaly_link_thread_checker_clone DIR)
    get_property(targets DIRECTORY "${DIR}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            target_link_libraries(${target} PRIVATE threadcheckerclone)
        endif()
    endforeach()
    get_property(folders DIRECTORY "${DIR}" PROPERTY SUBDIRECTORIES)
    foreach(folder IN LISTS folders)
        tessaly_link_thread_checker_clone("${folder}")
    endforeach()
endfunction()
tessaly_link_thread_checker_clone("${PROJECT_SOURCE_DIR}")
