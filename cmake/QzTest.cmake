# Test executables that start threads (the scene thread, the mixer's output
# and stream threads, workers, the platform's own threads), the whole-program
# runs of test_e2e among them. The desktop program's window run
# (tests/e2e/CMakeLists.txt) is not one of them: it runs GTK, which is not
# built with ThreadSanitizer, in a process of its own.
set(QZ_THREAD_TESTS test_platform test_gfx test_pack test_scn test_snd test_engine test_exec test_game test_e2e)

# Their ThreadSanitizer options in the TSan build. The whole-program runs
# allocate and free whole frames all the time for many minutes:
# ThreadSanitizer's own memory is flushed every 2 s to keep a run's size
# modest. What the libraries not built with it (GLib, GStreamer) do through
# its interceptors is not recorded: tests/tsan.supp says why. Kept in the
# cache for scripts/check-tsan-supp.
set(QZ_TSAN_OPTIONS "suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp:ignore_noninstrumented_modules=1:flush_memory_ms=2000"
    CACHE INTERNAL "TSAN_OPTIONS of the thread tests")

# qz_add_test(<name> SOURCES <files...> LIBS <libs...>)
# A GoogleTest executable on the headless back end, its tests registered one by
# one with CTest.
function(qz_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qz_testsupport)
  # Tests of the tools' output formats run the tool of the same build.
  add_dependencies(${name} qztool)
  target_compile_definitions(${name} PRIVATE QZTOOL_PATH="$<TARGET_FILE:qztool>")
  # The executables whose tests start threads carry the label "threads": the
  # ThreadSanitizer build runs those (ctest -L threads).
  set(labels "")
  if(name IN_LIST QZ_THREAD_TESTS)
    set(labels threads)
  endif()
  set(env "")
  # ThreadSanitizer slows the whole-program runs twenty times over and more
  # (the demo's two starts take many minutes there; their own guards allow
  # for it, tests/e2e/program_reset.h).
  set(timeout 300)
  if(QZ_TSAN)
    set(env "TSAN_OPTIONS=${QZ_TSAN_OPTIONS}")
    set(timeout 3600)
  elseif(QZ_SANITIZE)
    # The whole-program runs' guards allow the AddressSanitizer build three
    # times their plain bound (tests/e2e/program_reset.h).
    set(timeout 900)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${timeout} LABELS "${labels}" ENVIRONMENT "${env}")
endfunction()
