# The front door. `make run` builds and starts the game; `make test` builds and runs every
# test. Both install whatever is missing first.
SHELL := /bin/bash
BUILD := build
WASM_BUILD := $(BUILD)/wasm-cmake
JOBS ?= $(shell nproc)
# Debian's Emscripten optimizer needs Debian's node modules.
export NODE_PATH := /usr/share/nodejs

.PHONY: all deps build wasm client native run test bench fuzz clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@$(MAKE) --no-print-directory native

wasm:
	@test -f $(WASM_BUILD)/CMakeCache.txt || emcmake cmake -S . -B $(WASM_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Release -DKORVATH_WASM_OUT=$(CURDIR)/$(BUILD)/wasm >/dev/null
	cmake --build $(WASM_BUILD) -j$(JOBS)

client: wasm
	cd client && node build.mjs --out ../$(BUILD)/client --engine ../$(BUILD)/wasm

native: client
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -G Ninja >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

run: build
	$(BUILD)/bin/korvath

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) --timeout 600

bench: build
	@for b in $(BUILD)/bin/bench/*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD)
