# brimlo_add_test(<name> SOURCES <files...> LIBS <targets...> [FIXTURES <names...>] [ENV <K=V...>] [PEERS])
# One Qt Test executable registered with CTest. Every test runs offscreen, in a UTF-8 locale,
# with the embedded Firebird lock folder and the scratch folder inside the build tree. Undefined
# behaviour found by the sanitizer build fails the test instead of only being printed. Qt starts
# QProcess children with a vfork-style clone that the thread sanitizer takes for a fork of the
# whole process, after which it would refuse to start threads; the child only execs, so that
# check is turned off. Heap calls made from inside uninstrumented libraries (Qt's event queue and
# thread pool, its raster threads) are ordered by Qt's futex-based locks that the sanitizer cannot
# see, so only our own code's accesses are checked; synchronisation those libraries do through
# pthread calls still counts. Lock-order checking is on; in a thread sanitizer build each test
# runs through tests/fixtures/tsan-run.sh, which turns it off only for a test whose embedded
# Firebird engine holds more locks than the checker can follow.
# A test that starts a server, a database server, a simulated device or another program carries
# the label "peers", so `ctest -L peers` selects every test whose result could depend on timing
# between processes or threads: those linking a peer of tests/peers or using a service fixture
# are labelled by themselves, others say PEERS.
set(BRIMLO_TEST_TMP ${CMAKE_BINARY_DIR}/test-tmp)
file(MAKE_DIRECTORY ${BRIMLO_TEST_TMP}/fblock)

set(BRIMLO_TEST_ENV "LANG=C.UTF-8;QT_QPA_PLATFORM=offscreen;FIREBIRD_LOCK=${BRIMLO_TEST_TMP}/fblock;BRIMLO_MARIADB_DIR=${BRIMLO_TEST_TMP}/mariadb;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;LSAN_OPTIONS=use_tls=0:suppressions=${CMAKE_SOURCE_DIR}/tests/fixtures/lsan.supp;TSAN_OPTIONS=die_after_fork=0:ignore_noninstrumented_modules=1:suppressions=${CMAKE_SOURCE_DIR}/tests/fixtures/tsan.supp")

function(brimlo_add_test name)
    cmake_parse_arguments(T "PEERS" "" "SOURCES;LIBS;FIXTURES;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    target_compile_definitions(${name} PRIVATE
        BRIMLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        BRIMLO_BIN_DIR="${BRIMLO_BIN_DIR}"
        BRIMLO_TEST_TMP="${BRIMLO_TEST_TMP}")
    if(BRIMLO_SANITIZE STREQUAL "thread")
        add_test(NAME ${name} COMMAND bash ${CMAKE_SOURCE_DIR}/tests/fixtures/tsan-run.sh $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT 300
        ENVIRONMENT "${BRIMLO_TEST_ENV};${T_ENV}")
    if(T_FIXTURES)
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
    endif()
    list(FILTER T_LIBS INCLUDE REGEX "^brimlo_peer_")
    if(T_PEERS OR T_FIXTURES OR T_LIBS)
        set_tests_properties(${name} PROPERTIES LABELS peers)
    endif()
endfunction()
