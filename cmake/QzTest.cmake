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

# The leak checker of the AddressSanitizer build names the library calls
# that fill what GTK, GLib, Pango and fontconfig keep for the life of the
# process (tests/desktop/lsan.supp), never a whole library, so that a
# pattern or a GObject of ours never freed is reported (scripts/check-lsan-supp
# shows it, the test desktop.lsansupp). A call is matched only on the frames
# an allocation's stack records: Debian's libraries keep no frame pointers
# and the fast unwinder stops at their first frame, so the processes that
# run GTK (the desktop tests and window runs) record stacks with the slow
# unwinder (fast_unwind_on_malloc=0), whose cost grows with the frames
# recorded: malloc_context_size=24 keeps an allocation's first 22 (two go
# to the unwinder's own), and the deepest named call a run needs (GTK's
# menu records at a mnemonic) is the 20th. GLib's slice allocator keeps a lost GObject
# in blocks it still holds: those processes allocate with malloc. The
# processes that only draw text with fontconfig need neither: what its
# configuration loses is passed over where it is read (src/platform/font.cpp).
# Kept in the cache for scripts/check-lsan-supp.
set(QZ_DESKTOP_ENV "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/desktop/lsan.supp")
if(QZ_SANITIZE)
  list(APPEND QZ_DESKTOP_ENV "ASAN_OPTIONS=fast_unwind_on_malloc=0:malloc_context_size=24" "G_SLICE=always-malloc")
endif()
set(QZ_DESKTOP_ENV "${QZ_DESKTOP_ENV}" CACHE INTERNAL "Environment of the desktop tests and window runs")

# The executables that are also run whole, in one process, their tests in a
# shuffled order, in three rounds (<name>.shuffled.1 to .3): a test that
# leans on what an earlier one left, or leaves what a later one trips on,
# fails there (the output gives the seed of each round's order).
# (tests/desktop runs test_desktop so too, on its X server.) The whole-game
# runs of test_e2e stay one by one: three rounds of them take minutes.
# The orders come from a fresh seed each run, said first; QZ_SHUFFLE_SEED=N
# repeats the run that said N.
# The shell words that set $seed for a shuffled run (gtest's seeds are
# 1..99999), for tests/desktop too.
set(QZ_SHUFFLE_SEED_SH "seed=\${QZ_SHUFFLE_SEED:-\$((\$(od -An -N4 -tu4 /dev/urandom) % 99999 + 1))}")
set(QZ_SHUFFLED_TESTS test_base test_platform test_gfx test_pack test_scn test_snd test_engine test_exec test_game)
# Left out of the shuffled runs (they still run one by one): the movie tests
# that count a playing movie's frames by looking between two pumps of the
# main loop, which can miss the last frame when the machine is loaded (once
# in some twenty rounds here).
set(QZ_SHUFFLED_EXCLUDED MovieVideoTest.*)

# qz_add_test(<name> SOURCES <files...> LIBS <libs...> [TSAN_SKIP <patterns...>])
# A GoogleTest executable on the headless back end, its tests registered one by
# one with CTest (and, for QZ_SHUFFLED_TESTS, run whole and shuffled too).
# TSAN_SKIP names (gtest filter patterns) the tests of a "threads" executable
# that walk no thread path another of its tests does not walk: they run in
# every build but carry the label "tsan-skip" in place of "threads", so the
# ThreadSanitizer build leaves them out.
function(qz_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;TSAN_SKIP" ${ARGN})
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
  # A clean build has no record of how long each test took, and ctest then
  # starts them in the order they are listed: the longest ones (the
  # whole-program runs, the shuffled whole executables) would start last and
  # run on alone at the end. Their cost starts them first.
  set(cost 0)
  if(name STREQUAL "test_e2e")
    set(cost 100)
  endif()
  if(T_TSAN_SKIP)
    list(JOIN T_TSAN_SKIP ":" skipped)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "-${skipped}"
      PROPERTIES TIMEOUT ${timeout} COST ${cost} LABELS "${labels}" ENVIRONMENT "${env}")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${skipped}"
      PROPERTIES TIMEOUT ${timeout} COST ${cost} LABELS tsan-skip ENVIRONMENT "${env}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${timeout} COST ${cost} LABELS "${labels}" ENVIRONMENT "${env}")
  endif()
  if(name IN_LIST QZ_SHUFFLED_TESTS)
    list(JOIN QZ_SHUFFLED_EXCLUDED ":" excluded)
    # Three rounds, each the whole executable in a process of its own (they
    # run side by side; one process took three rounds' time, the longest
    # test of a run on a loaded machine). Round K's order is the seed's
    # K-1th successor; the seed is said first (the output names only the
    # tests that fail), and QZ_SHUFFLE_SEED=N repeats the three orders.
    # Not "threads": the ThreadSanitizer build keeps to the tests one by one.
    # A round of the whole executable is allowed three times the bound of
    # one test: at load 50 one round of test_game takes some 300 s.
    math(EXPR whole "${timeout} * 3")
    foreach(round 1 2 3)
      add_test(NAME ${name}.shuffled.${round}
        COMMAND sh -c "${QZ_SHUFFLE_SEED_SH}; order=$(( (seed + ${round} - 2) % 99999 + 1 )); \
echo \"$0: QZ_SHUFFLE_SEED=$seed (round ${round}: --gtest_random_seed=$order)\"; \
exec \"$0\" --gtest_shuffle --gtest_random_seed=$order --gtest_brief=1 \"$1\""
          $<TARGET_FILE:${name}> "--gtest_filter=-${excluded}")
      set_tests_properties(${name}.shuffled.${round} PROPERTIES TIMEOUT ${whole} COST 1000 LABELS shuffled
        ENVIRONMENT "${env}")
    endforeach()
  endif()
endfunction()
