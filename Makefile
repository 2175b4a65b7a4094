# Front door: every target sets up what it needs on a fresh Debian machine.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test test-asan bench clean

all: build

deps:
	@bash scripts/deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/src/kalvestra

test: build
	@bash scripts/test.sh $(BUILD_DIR)

test-asan:
	$(MAKE) test BUILD_DIR=build-asan CMAKE_FLAGS="-DKAL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

bench: build
	cmake --build $(BUILD_DIR) --target benches -j $(JOBS)
	@bash scripts/bench-deps.sh
	@bash scripts/bench.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
