# Shared CMake helpers.

# Adds a subsystem folder once it has a CMakeLists.txt, so that the tree
# builds while later subsystems are still empty.
function(tavrin_add_subdirectory_if_present dir)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
        add_subdirectory(${dir})
    endif()
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt.
function(tavrin_add_all_subdirectories)
    cmake_parse_arguments(A "" "" "EXCEPT" ${ARGN})
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
        ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child IN LISTS children)
        if(child IN_LIST A_EXCEPT)
            continue()
        endif()
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
           AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# A Qt Test run that skips in initTestCase could not run here at all (no
# root, a tool missing): ctest reports it as skipped, never as passed. The
# skip's reason is in the test's output.
set(TAVRIN_SKIPPED_TEST_PATTERN "SKIP   : [A-Za-z0-9_]+::initTestCase\\(\\)")

# tavrin_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>])
# One Qt Test executable, linked with the test support library, run by ctest.
function(tavrin_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE tavrin_test_support Qt5::Test ${T_LIBS})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
        SKIP_REGULAR_EXPRESSION "${TAVRIN_SKIPPED_TEST_PATTERN}")
    if(T_LABELS)
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()

# tavrin_add_dialog_test(NAME <name> SOURCES <files...> LIBS <targets...> [TIMEOUT <s>])
# A test of dialogs from the window's compiled resource tree
# (tests/support/dialogwindow.h): linked with the window's library and Qt
# Quick, drawn off screen by the software scene graph.
function(tavrin_add_dialog_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    set(timeout)
    if(T_TIMEOUT)
        set(timeout TIMEOUT ${T_TIMEOUT})
    endif()
    tavrin_add_test(NAME ${T_NAME} SOURCES ${T_SOURCES}
        LIBS ${T_LIBS} tavrin_qml Qt5::Quick Qt5::QuickControls2 ${timeout})
    set_tests_properties(${T_NAME} PROPERTIES
        ENVIRONMENT "QT_QUICK_BACKEND=software;QT_QPA_PLATFORM=offscreen")
endfunction()
