# Vorena Desktop — `make run` builds and opens the app; `make test` builds and runs every test.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
PREFIX ?= $(HOME)/.local
SANITIZE_DIR ?= build-sanitize
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
RELEASE_DIR ?= build-release

.PHONY: all deps configure build release-build run test test-host test-ui test-e2e test-package test-sanitize fuzz bench soak guide clean install dist deb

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

# What is installed or released is built in a folder of its own, without the tests and the
# environment overrides they need; only the program and its icons.
release-build: deps
	@if [ ! -f $(RELEASE_DIR)/build.ninja ]; then \
	  cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVORENA_BUILD_TESTS=OFF \
	    -DVORENA_TEST_OVERRIDES=OFF $(CMAKE_FLAGS) >/dev/null; fi
	@cmake --build $(RELEASE_DIR) --target vorena-desktop vorena-update-swap vorena-icons

install: release-build
	@cmake --install $(RELEASE_DIR) --prefix $(PREFIX) --strip

# Needs VORENA_UPDATER_SECRET_KEY (see packaging/dist.sh); the .deb is made beside the tar.gz.
dist: release-build
	@bash packaging/dist.sh $(RELEASE_DIR)

# The Debian package of the release build, in dist/ (see packaging/deb.sh).
deb: release-build
	@bash packaging/deb.sh $(RELEASE_DIR) $${VORENA_DIST_DIR:-dist}

test: build
	@bash scripts/test.sh $(BUILD_DIR)

test-host: build
	@bash scripts/test.sh $(BUILD_DIR) host

test-ui: build
	@bash scripts/test.sh $(BUILD_DIR) ui

test-e2e: build
	@bash scripts/test.sh $(BUILD_DIR) e2e

test-package: build
	@bash scripts/test.sh $(BUILD_DIR) package

# A day of 2 000 sales on three tills under network, platform and storage faults and kills;
# report in bench/results/soak.json (SOAK_SEED replays a day).
soak: build
	@bash scripts/soak.sh $(BUILD_DIR)

# The host tests, the simulator's tests and the UI tests against a bridge server built with
# AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of their own.
test-sanitize: deps
	@if [ ! -f $(SANITIZE_DIR)/build.ninja ]; then \
	  cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORENA_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null; fi
	@ASAN_OPTIONS=detect_leaks=0 cmake --build $(SANITIZE_DIR) --target host-tests sim-tests vorena-bridge-server vorena-platform-sim
	@bash scripts/test-sanitize.sh $(SANITIZE_DIR)

# Every fuzz target for FUZZ_SECONDS each, in a build folder of its own (clang, libFuzzer); an input
# that crashes or breaks an invariant is kept under tests/fuzz/reproducers/ and fails the run.
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh run $(FUZZ_DIR)

# The merchant guide's screenshots (docs/guide/images/), taken in the real application against the
# simulator under Xvfb; slow, so not part of `test`. A step it cannot reach fails it by name.
guide: build
	@bash scripts/with-session.sh env VORENA_DESKTOP='$(abspath $(BUILD_DIR))/bin/vorena-desktop' node tests/guide/make-guide.mjs

bench: build
	@bash scripts/with-session.sh node bench/run.mjs $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR) ui/dist
