# The README's commands. Everything is built by CMake in build/; the program runs in run/.
BUILD   ?= build
PREFIX  ?= /usr/local
DESTDIR ?=
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
# Extra configure options, e.g. -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
CMAKE_FLAGS ?=
# What `run` starts; `install` and `package` build `all`, which never holds the tests.
PROGRAMS = halfcell halfcell-logger

.PHONY: all build programs run test bench install package clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

programs: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# run/ is filled with copies of the examples the first time, so option 2 has something to
# convert and nothing the program writes lands among the sources.
run: programs
	@if [ ! -d run ]; then mkdir -p run && cp examples/* run/ && \
	  echo "run/ holds copies of the examples"; fi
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
	rm -rf $(BUILD) $(BUILD)-bench
