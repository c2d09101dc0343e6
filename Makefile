# The README's commands, as thin wrappers. `make run` and `make test` do all the
# set-up themselves on a fresh Debian machine.
JOBS ?= 2
BUILD ?= build
TEST_BUILD ?= build-test
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
# `make fuzz`: seconds per target, targets run at a time, and which targets.
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 1
FUZZ_TARGETS ?=

.PHONY: setup setup-test build run run-cli test bench fuzz fuzz-build clean frontend test-frontend frontend-tests

# What building and running needs; `setup-test` adds the test tools.
setup:
	@bash scripts/setup

setup-test:
	@bash scripts/setup --test

build: setup frontend
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYLEAF_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The desktop application on its demo project: in the browser on a desktop;
# elsewhere it serves and prints the address. Control-C ends it.
run: build
	@$(BUILD)/tallyleaf-gui --demo

# The command line on the sample manuscript.
run-cli: build
	@$(BUILD)/tallyleaf -d samples/manuscript --chapters 12 --min 150 --max 300

# The unit tests under the sanitizers, and (as the test FuzzSmoke) a few
# seconds of every fuzz program on its committed inputs.
test: setup-test fuzz-build
	@cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALLYLEAF_SANITIZE=ON \
	  -DTALLYLEAF_FUZZ_SMOKE_BUILD=$(abspath $(FUZZ_BUILD)) >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)
	@cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-frontend

bench: setup-test
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYLEAF_TESTS=OFF -DTALLYLEAF_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@$(BENCH_BUILD)/tallyleaf_bench

# The fuzz programs, built with clang, libFuzzer and the sanitizers.
fuzz-build: setup-test
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTALLYLEAF_FUZZ=ON -DTALLYLEAF_TESTS=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	@FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) \
	  bash fuzz/run.sh $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)

# The web interface, built into frontend/dist; skipped when dist is newer than
# every source file. test-frontend runs the unit tests, then the end-to-end
# tests against the real server (which it builds first).
FRONTEND_SRC := $(shell find frontend/src frontend/index.html frontend/vite.config.ts frontend/svelte.config.js frontend/package.json frontend/package-lock.json -type f 2>/dev/null)

frontend: frontend/dist/index.html

frontend/dist/index.html: $(FRONTEND_SRC) | setup
	@cd frontend && npm run build --silent

test-frontend: setup-test frontend
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYLEAF_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target tallyleaf-gui
	@$(MAKE) --no-print-directory frontend-tests GUI=$(abspath $(BUILD))/tallyleaf-gui

# The interface's type check (its components and modules with svelte-check,
# warnings failing it, and the end-to-end tests with tsc), its unit tests, then
# its end-to-end tests against the server $(GUI).
frontend-tests: frontend
	@cd frontend && npm run check --silent
	@cd frontend && npx vitest run
	@cd frontend && TALLYLEAF_GUI=$(GUI) node --test e2e/app.test.mjs
