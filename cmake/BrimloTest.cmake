# brimlo_add_test(<name> SOURCES <files...> LIBS <targets...> [FIXTURES <names...>] [ENV <K=V...>])
# One Qt Test executable registered with CTest. Every test runs offscreen, in a UTF-8 locale,
# with the embedded Firebird lock folder and the scratch folder inside the build tree.
set(BRIMLO_TEST_TMP ${CMAKE_BINARY_DIR}/test-tmp)
file(MAKE_DIRECTORY ${BRIMLO_TEST_TMP}/fblock)

function(brimlo_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;FIXTURES;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    target_compile_definitions(${name} PRIVATE
        BRIMLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        BRIMLO_BIN_DIR="${BRIMLO_BIN_DIR}"
        BRIMLO_TEST_TMP="${BRIMLO_TEST_TMP}")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        TIMEOUT 300
        ENVIRONMENT "LANG=C.UTF-8;QT_QPA_PLATFORM=offscreen;FIREBIRD_LOCK=${BRIMLO_TEST_TMP}/fblock;BRIMLO_MARIADB_DIR=${BRIMLO_TEST_TMP}/mariadb;LSAN_OPTIONS=use_tls=0:suppressions=${CMAKE_SOURCE_DIR}/tests/fixtures/lsan.supp;TSAN_OPTIONS=detect_deadlocks=0:suppressions=${CMAKE_SOURCE_DIR}/tests/fixtures/tsan.supp;${T_ENV}")
    if(T_FIXTURES)
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
    endif()
endfunction()
