# make test            install packages, configure, build (warnings are errors), run every test
# make test SANITIZE=1 the same with AddressSanitizer and UBSan, in build-san/
# make run             install packages, build the program and the demo, play it
# make bench           build and run the benchmarks
# make fuzz            build the libFuzzer targets with clang and run each briefly
#                      (FUZZ_SECONDS per target; FUZZ_SEED fixes the mutation seed)

JOBS ?= $(shell nproc)
WERROR ?= OFF
ifeq ($(SANITIZE),1)
BUILD ?= build-san
CMAKE_FLAGS += -DQZ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
else
BUILD ?= build
endif

.PHONY: deps configure build test run bench fuzz clean

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DQZ_WERROR=$(WERROR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: WERROR = ON
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The program and the demo only, no tests.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target coralqz demo
	./$(BUILD)/coralqz $(BUILD)/demo

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

fuzz: deps
	cmake -S . -B build-fuzz -G Ninja -DQZ_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS) --target fuzz_all
	@for f in build-fuzz/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; echo "== $$f"; \
	  mkdir -p build-fuzz/corpus/$$(basename $$f); \
	  "$$f" -max_total_time=$${FUZZ_SECONDS:-30} -rss_limit_mb=2048 -print_final_stats=1 $(if $(FUZZ_SEED),-seed=$(FUZZ_SEED)) build-fuzz/corpus/$$(basename $$f) || exit 1; \
	done

clean:
	rm -rf build build-san build-fuzz
