# The two commands a user needs: `make run` and `make test`.
SHELL := /bin/bash
JOBS  ?= $(shell nproc)

.PHONY: all deps frontend build build-test run test test-unit test-frontend test-e2e bench clean

all: build

deps:
	@scripts/install.sh

frontend: deps
	@npm run --silent build

# Release program at build/kavri.
build: frontend
	@cmake --preset release >/dev/null
	@cmake --build build/release -j $(JOBS)
	@ln -sf release/kavri build/kavri

# Test build with automation at build/test/kavri.
build-test: frontend
	@cmake --preset test >/dev/null
	@cmake --build build/test -j $(JOBS)

run: build
	@scripts/run.sh build/kavri

# The release program is built too: the tests check that it carries no test hooks.
test: build build-test
	@scripts/run-tests.sh

bench: build-test
	@scripts/run-bench.sh

clean:
	rm -rf build frontend/dist
