# Thin wrapper around CMake. `make run` and `make test` set up a fresh Debian 12 machine first.
BUILD_DIR ?= build
ASAN_DIR  ?= build-asan
FUZZ_DIR  ?= build-fuzz
JOBS      ?= $(shell nproc)
FUZZ_SECONDS ?= 60
PREFIX    ?= /usr/local

.PHONY: all deps test-deps configure run test test-asan bench fuzz install clean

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

# The unit tests and the image library's script test once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build of their own (GL and GUI tests are left out). The
# unit tests run in $(JOBS) shards side by side.
test-asan: export ASAN_OPTIONS = detect_leaks=1
test-asan: export UBSAN_OPTIONS = halt_on_error=1:print_stacktrace=1
test-asan: test-deps
	@if [ ! -f $(ASAN_DIR)/CMakeCache.txt ]; then \
	  cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROLVEX_SANITIZE=ON; fi
	cmake --build $(ASAN_DIR) -j $(JOBS) --target rolvex-tests rolvex-convert
	@status=0; pids=""; \
	for shard in $$(seq 0 $$(($(JOBS) - 1))); do \
	  GTEST_TOTAL_SHARDS=$(JOBS) GTEST_SHARD_INDEX=$$shard \
	    $(ASAN_DIR)/rolvex-tests --gtest_brief=1 > $(ASAN_DIR)/unit-tests-$$shard.log 2>&1 & \
	  pids="$$pids $$!"; \
	done; \
	shard=0; for pid in $$pids; do \
	  if ! wait $$pid; then status=1; echo "test-asan: unit test shard $$shard failed:"; \
	    cat $(ASAN_DIR)/unit-tests-$$shard.log; fi; \
	  shard=$$((shard + 1)); \
	done; \
	cat $(ASAN_DIR)/unit-tests-*.log | grep -E '^\[  (PASSED|FAILED|SKIPPED) ' || true; \
	exit $$status
	cd $(ASAN_DIR) && $(CURDIR)/tests/imageio/rolvex_convert_test.py $(CURDIR)/$(ASAN_DIR)

bench: all
	cmake --build $(BUILD_DIR) --target bench

fuzz: test-deps
	@if [ ! -f $(FUZZ_DIR)/CMakeCache.txt ]; then \
	  CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROLVEX_FUZZ=ON; fi
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/run-fuzzers $(FUZZ_DIR)

# The player, the tools, the desktop entry, the icon and the systemd user unit, under PREFIX.
install: deps
	@if [ ! -f $(BUILD_DIR)/CMakeCache.txt ]; then \
	  cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX); fi
	cmake -S . -B $(BUILD_DIR) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cmake --install $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)
