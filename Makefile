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

# libFuzzer over the map readers (clang 14): `make fuzz FUZZ_SECONDS=600` for a longer run.
FUZZ_BUILD := $(BUILD)/fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	@test -f $(FUZZ_BUILD)/CMakeCache.txt || CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVATH_FUZZ=ON -DCMAKE_CXX_FLAGS="-fsanitize=address,fuzzer-no-link" >/dev/null
	cmake --build $(FUZZ_BUILD) --target map_reader_fuzz -j$(JOBS)
	mkdir -p $(FUZZ_BUILD)/corpus/map_reader
	$(FUZZ_BUILD)/bin/map_reader_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
	  $(FUZZ_BUILD)/corpus/map_reader engine/sim/map/testdata client/maps/classic

clean:
	rm -rf $(BUILD)
