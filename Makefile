# Two entry points for a fresh Debian 12 machine: `make run` and `make test`.
# Everything they need is installed by scripts/install-deps; nothing is installed by hand.
SHELL := /bin/bash
ROOT := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(ROOT)
export CCACHE_NOHASHDIR := 1

CMAKE_COMMON := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
LAUNCHER := $(shell command -v ccache >/dev/null 2>&1 && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

.PHONY: deps build build-test build-bench run test ctest unit-js e2e bench clean

deps:
	@$(ROOT)/scripts/install-deps

build: deps
	@cmake -S $(ROOT) -B $(ROOT)/build/release $(CMAKE_COMMON) $(LAUNCHER) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(ROOT)/build/release -j $(JOBS)

build-test: deps
	@cmake -S $(ROOT) -B $(ROOT)/build/test $(CMAKE_COMMON) $(LAUNCHER) -DCMAKE_BUILD_TYPE=Debug -DQUILLMARK_SANITIZE=ON -DQUILLMARK_TEST_HOOKS=ON >/dev/null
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

e2e: build-test
	@if [ -d $(ROOT)/e2e ] && ls $(ROOT)/e2e/*.test.mjs >/dev/null 2>&1; then \
	  cd $(ROOT) && QUILLMARK_BUILD=$(ROOT)/build/test node --test --test-concurrency=2 e2e/; \
	fi

test: ctest unit-js e2e

build-bench: deps
	@cmake -S $(ROOT) -B $(ROOT)/build/bench $(CMAKE_COMMON) $(LAUNCHER) -DCMAKE_BUILD_TYPE=Release -DQUILLMARK_BENCH=ON >/dev/null
	@cmake --build $(ROOT)/build/bench -j $(JOBS)

bench: build-bench
	@for b in $(ROOT)/build/bench/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf $(ROOT)/build
