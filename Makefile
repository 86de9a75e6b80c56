# Two entry points for a fresh Debian 12 machine: `make run` and `make test`.
# Everything they need is installed by scripts/install-deps; nothing is installed by hand.
SHELL := /bin/bash
ROOT := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(ROOT)
export CCACHE_NOHASHDIR := 1

CMAKE_COMMON := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
LAUNCHER = $(shell command -v ccache >/dev/null 2>&1 && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

.PHONY: deps build build-test build-e2e build-bench run test ctest unit-js e2e bench fuzz stress stress-host stress-window clean

deps:
	@$(ROOT)/scripts/install-deps

build: deps
	@cmake -S $(ROOT) -B $(ROOT)/build/release $(CMAKE_COMMON) $(LAUNCHER) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(ROOT)/build/release -j $(JOBS)

build-test: deps
	@cmake -S $(ROOT) -B $(ROOT)/build/test $(CMAKE_COMMON) $(LAUNCHER) -DCMAKE_BUILD_TYPE=Debug -DQUILLMARK_SANITIZE=ON -DQUILLMARK_TEST_HOOKS=ON -DQUILLMARK_BENCH=ON >/dev/null
	@cmake --build $(ROOT)/build/test -j $(JOBS)

# Builds only what starts the app (the window and the browser host), not the tests.
run: deps
	@cmake -S $(ROOT) -B $(ROOT)/build/release $(CMAKE_COMMON) $(LAUNCHER) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(ROOT)/build/release -j $(JOBS) --target quillmark quillmark-browser-host
	@$(ROOT)/scripts/run-app $(ROOT)/build/release

ctest: build-test
	@cd $(ROOT)/build/test && ctest --output-on-failure -j $(JOBS)

unit-js: deps
	@if ls $(ROOT)/frontend/tests/*.test.mjs >/dev/null 2>&1; then cd $(ROOT) && node --test frontend/tests/; fi

# The browser tests drive the host and the CLI built with the test hooks at -O1 and without the
# sanitizers: the commands they send run under the sanitizers in CTest already, and these
# binaries take about a third less of the suite's time.
build-e2e: deps
	@cmake -S $(ROOT) -B $(ROOT)/build/e2e $(CMAKE_COMMON) $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -DQUILLMARK_TEST_HOOKS=ON >/dev/null
	@cmake --build $(ROOT)/build/e2e -j $(JOBS) --target quillmark-cli quillmark-browser-host

e2e: build-e2e
	@if [ -d $(ROOT)/e2e ] && ls $(ROOT)/e2e/*.test.mjs >/dev/null 2>&1; then \
	  cd $(ROOT) && QUILLMARK_BUILD=$(ROOT)/build/e2e node e2e/run.mjs; \
	fi

test: ctest unit-js e2e

build-bench: deps
	@cmake -S $(ROOT) -B $(ROOT)/build/bench $(CMAKE_COMMON) $(LAUNCHER) -DCMAKE_BUILD_TYPE=Release -DQUILLMARK_BENCH=ON >/dev/null
	@cmake --build $(ROOT)/build/bench -j $(JOBS)

bench: build-bench
	@for b in $(ROOT)/build/bench/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true
	@for b in $(ROOT)/bench/*.bench.mjs; do [ -f "$$b" ] && QUILLMARK_BUILD=$(ROOT)/build/bench node "$$b"; done; true

# Fuzz targets of the readers of outside input and of the command frame (fuzz/), each run
# FUZZ_SECONDS on its seeds in fuzz/corpus/<target>; what they find goes to
# build/fuzz/findings/. Every target runs even when an earlier one found something; a
# table of target, runs, peak memory and findings follows, and the run fails at the end
# when any target found something. Not part of `test`.
FUZZ_SECONDS ?= 60
fuzz:
	@$(ROOT)/scripts/install-fuzz-deps
	@cmake -S $(ROOT) -B $(ROOT)/build/fuzz $(CMAKE_COMMON) $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DQUILLMARK_FUZZ=ON >/dev/null
	@cmake --build $(ROOT)/build/fuzz -j $(JOBS) --target fuzz_targets
	@$(ROOT)/scripts/run-fuzz $(ROOT)/build/fuzz $(ROOT)/fuzz/corpus $(FUZZ_SECONDS)

# Kill test of start-up, migration, restore, backup export and deletion (stress/): old
# workspaces of 50,000 trades,
# quillmark-cli killed at random moments and started again, every row checked. Not part of
# `test`. STRESS_KILLS kills per workspace version during start-up and migration,
# STRESS_RESTORE_KILLS during the restore of a failing start, STRESS_EXPORT_KILLS during
# export_backup (the archive must then be absent or whole), STRESS_DELETE_KILLS late in a
# deletion of trades with screenshots (checked for images left behind after the next start),
# STRESS_SWAP_KILLS at random moments of a backup's replace, keep or overwrite merge and of a
# reset (each also killed after every step of its swap; rows must be the old or the new).
STRESS_KILLS ?= 100
STRESS_RESTORE_KILLS ?= 30
STRESS_EXPORT_KILLS ?= 50
STRESS_DELETE_KILLS ?= 50
STRESS_SWAP_KILLS ?= 30
stress: deps
	@cmake -S $(ROOT) -B $(ROOT)/build/stress $(CMAKE_COMMON) $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUILLMARK_TEST_HOOKS=ON -DQUILLMARK_STRESS=ON >/dev/null
	@cmake --build $(ROOT)/build/stress -j $(JOBS) --target quillmark-cli kill_stress
	@$(ROOT)/build/stress/stress/kill_stress --cli $(ROOT)/build/stress/desktop/quillmark-cli --kills $(STRESS_KILLS) \
	  --restore-kills $(STRESS_RESTORE_KILLS) --export-kills $(STRESS_EXPORT_KILLS) \
	  --delete-kills $(STRESS_DELETE_KILLS) --swap-kills $(STRESS_SWAP_KILLS)

# The browser host under attack (stress/host_stress.cpp): thousands of slow, idle and
# oversized requests without the token for STRESS_SECONDS, while app_version with the token
# must answer within 50 ms every second and the host stay under 100 MB. Then its transport
# (stress/preview_speed.mjs): a 20 MB preview in Chromium against quillmark-cli, and the
# page's assets Brotli-encoded and quick. Not part of `test`.
STRESS_SECONDS ?= 30
stress-host: deps
	@cmake -S $(ROOT) -B $(ROOT)/build/stress $(CMAKE_COMMON) $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUILLMARK_TEST_HOOKS=ON -DQUILLMARK_STRESS=ON >/dev/null
	@cmake --build $(ROOT)/build/stress -j $(JOBS) --target quillmark-browser-host quillmark-cli host_stress
	@$(ROOT)/build/stress/stress/host_stress --host $(ROOT)/build/stress/desktop/quillmark-browser-host \
	  --seconds $(STRESS_SECONDS)
	@node $(ROOT)/stress/preview_speed.mjs $(ROOT)/build/stress

# The window's transport (stress/window_speed.sh): a 20 MB preview through the real window's
# page bridge (WebKitGTK under Xvfb) against quillmark-cli. Not part of `test`.
stress-window: deps
	@cmake -S $(ROOT) -B $(ROOT)/build/stress $(CMAKE_COMMON) $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUILLMARK_TEST_HOOKS=ON -DQUILLMARK_STRESS=ON >/dev/null
	@cmake --build $(ROOT)/build/stress -j $(JOBS) --target quillmark quillmark-cli
	@$(ROOT)/stress/window_speed.sh $(ROOT)/build/stress

clean:
	rm -rf $(ROOT)/build
