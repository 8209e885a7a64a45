# quorvane_test(<name> SOURCES <files...> [LIBS <targets...>] [THREADED] [X11] [RESOURCES])
#
# One GoogleTest executable registered with CTest.
#   THREADED  also run in the ThreadSanitizer build (label "threaded").
#   X11       needs the X server and tray host that scripts/test starts (label "x11");
#             all other tests run on the memory display (DISPLAY is cleared for them).
#   RESOURCES embeds the program's resources in the test executable.
# Every test gets its own scratch root in QUORVANE_ROOT (registry) and TMPDIR.
include(GoogleTest)
find_package(GTest REQUIRED)

function(quorvane_test name)
    cmake_parse_arguments(T "THREADED;X11;RESOURCES" "" "SOURCES;LIBS" ${ARGN})
    # The ThreadSanitizer build runs only the threaded tests; the others stay defined
    # (so folders may still add properties to them) but are neither built nor run.
    set(skip FALSE)
    if(QUORVANE_SANITIZE STREQUAL "thread" AND NOT T_THREADED)
        set(skip TRUE)
    endif()
    if(skip)
        add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
    else()
        add_executable(${name} ${T_SOURCES})
    endif()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    # Helpers shared by every test folder: #include "support/...".
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    if(T_RESOURCES)
        target_link_libraries(${name} PRIVATE quorvane_resources)
    endif()
    set(labels "")
    if(T_THREADED)
        list(APPEND labels threaded)
    endif()
    # Its own layer root and temporary directory: package names are seeded from the
    # time in seconds, so tests running side by side must not share a temp folder.
    set(root "${CMAKE_BINARY_DIR}/test-roots/${name}")
    file(MAKE_DIRECTORY "${root}/tmp")
    set(env "QUORVANE_ROOT=${root};TMPDIR=${root}/tmp")
    if(T_X11)
        list(APPEND labels x11)
    else()
        list(APPEND env "DISPLAY=" "QUORVANE_DISPLAY=memory")
    endif()
    if(skip)
        return()
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" ENVIRONMENT "${env}" TIMEOUT 600)
endfunction()
