# make test            install every package (the developer tools too), configure,
#                      build (warnings are errors), run every test (and each
#                      unit test executable whole, its tests shuffled, in three
#                      rounds: test_<layer>.shuffled.1 to .3, desktop.shuffled)
# make test SANITIZE=1 the same with AddressSanitizer and UBSan, in build-san/
# make test TSAN=1     the tests that start threads (the end-to-end runs among
#                      them), with ThreadSanitizer, in build-tsan/, one by one
#                      (not the shuffled whole runs)
# make run             install only what building and playing need, build the
#                      program and the demo (warnings are errors here too, in
#                      the same build folder), play it
# make bench           build and run the benchmarks
# make fuzz            build the libFuzzer targets with clang and run each briefly,
#                      JOBS at a time (scripts/run-fuzz: FUZZ_SECONDS per target;
#                      FUZZ_SEED fixes the mutation seed),
#                      starting from fuzz/seeds/<target>/ (scripts/make-fuzz-seeds)

JOBS ?= $(shell nproc)
# full: the compiler's whole debug information; lines: line tables only,
# all the sanitizers' reports and a backtrace need, built in 12-25%
# less compile time (the CI's choice).
DEBUG_INFO ?= full
# One set of flags per build folder: warnings are errors for every target, so
# `make run` after `make test` (or the other way round) rebuilds nothing.
WERROR ?= ON
ifeq ($(TSAN),1)
BUILD ?= build-tsan
CMAKE_FLAGS += -DQZ_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Every test that starts threads, the video service's among them: the TSan
# options of cmake/QzTest.cmake keep GStreamer's and GLib's own hand-offs
# out of the reports (tests/tsan.supp says why).
CTEST_FLAGS += -L threads
else ifeq ($(SANITIZE),1)
BUILD ?= build-san
CMAKE_FLAGS += -DQZ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
else
BUILD ?= build
endif

.PHONY: deps deps-run configure build test run bench fuzz clean

CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DQZ_WERROR=$(WERROR) -DQZ_DEBUG_INFO=$(DEBUG_INFO) $(CMAKE_FLAGS)

# Every package: the build's, the program's and the developer tools.
deps:
	bash scripts/install-deps

# Only what building the program and the demo data and playing it need.
deps-run:
	bash scripts/install-deps run

configure: deps
	$(CONFIGURE)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

# The program and the demo only, no tests.
run: deps-run
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target coralqz demo
	./$(BUILD)/coralqz $(BUILD)/demo

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

fuzz: deps
	cmake -S . -B build-fuzz -G Ninja -DQZ_FUZZ=ON -DQZ_DEBUG_INFO=$(DEBUG_INFO) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS) --target fuzz_all
	JOBS=$(JOBS) scripts/run-fuzz $${FUZZ_SECONDS:-30} $(FUZZ_SEED)

clean:
	rm -rf build build-san build-tsan build-fuzz
