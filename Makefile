# Vorena Desktop — `make run` builds and opens the app; `make test` builds and runs every test.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
PREFIX ?= $(HOME)/.local

.PHONY: all deps configure build run test test-host test-ui test-e2e bench clean install dist

all: build

deps:
	@bash scripts/deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null; fi

build: configure
	@cmake --build $(BUILD_DIR)

run: build
	@bash scripts/run.sh $(BUILD_DIR)

install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX) --strip

# Needs VORENA_UPDATER_SECRET_KEY (see packaging/dist.sh).
dist: build
	@bash packaging/dist.sh $(BUILD_DIR)

test: build
	@bash scripts/test.sh $(BUILD_DIR)

test-host: build
	@bash scripts/with-session.sh bash -c 'cd $(BUILD_DIR) && ctest --output-on-failure'

test-ui: build
	@bash scripts/with-session.sh bash -c 'cd ui && VORENA_BRIDGE_SERVER=$(abspath $(BUILD_DIR))/bin/vorena-bridge-server VORENA_PLATFORM_SIM=$(abspath $(BUILD_DIR))/bin/vorena-platform-sim npx vitest run'

test-e2e: build
	@VORENA_DESKTOP=$(abspath $(BUILD_DIR))/bin/vorena-desktop bash scripts/with-session.sh node --test --test-concurrency=1 tests/e2e/

bench: build
	@bash scripts/with-session.sh node bench/run.mjs $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) ui/dist
