# Thin wrapper around CMake. `make run` and `make test` set up a fresh Debian 12 machine first.
BUILD_DIR ?= build
FUZZ_DIR  ?= build-fuzz
JOBS      ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: all deps test-deps configure run test bench fuzz clean

all: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

configure:
	@if [ ! -f $(BUILD_DIR)/CMakeCache.txt ]; then \
	  cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo; fi

deps:
	scripts/install-deps

test-deps:
	scripts/install-deps --test

# The first run (no settings file yet) opens the demo folder: the Earth by day and by night.
run: deps
	$(MAKE) all
	demo/make-demo-folder $(BUILD_DIR)/demo
	cd $(BUILD_DIR) && if [ -z "$(ARGS)" ] && [ ! -f RolvexPlayer.ini ]; then \
	  ./rolvex-player demo; else ./rolvex-player $(ARGS); fi

test: test-deps
	$(MAKE) all
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: all
	cmake --build $(BUILD_DIR) --target bench

fuzz: test-deps
	@if [ ! -f $(FUZZ_DIR)/CMakeCache.txt ]; then \
	  CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROLVEX_FUZZ=ON; fi
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/run-fuzzers $(FUZZ_DIR)

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_DIR)
