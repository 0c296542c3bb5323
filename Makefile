# The README's commands. Everything is built by CMake in build/; the program runs in run/.
BUILD   ?= build
PREFIX  ?= /usr/local
DESTDIR ?=
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
# Extra configure options, e.g. -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
CMAKE_FLAGS ?=
# `make programs` builds these alone; `run`, `install` and `package` build `all`, which never
# holds the tests.
PROGRAMS = halfcell halfcell-logger

.PHONY: all build programs run test bench install package clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

programs: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# run/ is filled with copies of the example surveys and the transmission the first time, so
# option 2 has something to convert and nothing the program writes lands among the sources;
# the examples' .grd and .dat stay out, so that the first conversion visibly writes them.
# `build` makes every program, halfcell-report too where its libraries are found.
run: build
	@if [ ! -d run ]; then mkdir -p run && cp examples/*.raw examples/*.log run/ && \
	  echo "run/ holds copies of the example surveys"; fi
	cd run && $(abspath $(BUILD))/halfcell

test: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target all all_tests
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

bench:
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DHALFCELL_TESTS=OFF -DHALFCELL_BENCH=ON
	cmake --build $(BUILD)-bench -j $(JOBS)
	bench/collate $(BUILD)-bench

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz $(BUILD)-sanitize build-ci build-ci-clang

# Fuzzing and the sanitizer run; `make run` never needs either. Both build beside $(BUILD).
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
FUZZ_CXX     ?= clang++
FUZZ_SECONDS ?= 60

.PHONY: fuzz test-sanitize

# Every target, all at once, for FUZZ_SECONDS each; seeds come from fuzz/corpus/<target>.
fuzz:
	cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
	  -DHALFCELL_TESTS=OFF -DHALFCELL_FUZZ=ON -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS) -fsanitize=fuzzer-no-link"
	cmake --build $(BUILD)-fuzz --target fuzz_targets -j $(JOBS)
	fuzz/run_fuzzers.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# The whole suite, end-to-end tests included, with the program built under the sanitizers.
# Undefined behaviour aborts at once, so its test fails; address and leak reports also go to
# files, so one from the program running inside tmux is not lost with its pane. Leaks inside
# system libraries that never free their caches are listed in tests/leak_suppressions.txt.
test-sanitize:
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)"
	cmake --build $(BUILD)-sanitize -j $(JOBS) --target all all_tests
	rm -rf $(BUILD)-sanitize/reports && mkdir -p $(BUILD)-sanitize/reports
	cd $(BUILD)-sanitize && \
	  ASAN_OPTIONS=log_path=$(abspath $(BUILD)-sanitize/reports)/asan:detect_leaks=1 \
	  LSAN_OPTIONS=suppressions=$(abspath tests/leak_suppressions.txt):print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure --no-tests=error -j $(JOBS)
	@if [ -n "$$(ls $(BUILD)-sanitize/reports)" ]; then cat $(BUILD)-sanitize/reports/*; exit 1; fi
	@echo "sanitizers: no reports"
