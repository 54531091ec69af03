# make demo: install what is missing, build the demo (only), start it.
# make test: the same set-up, then every test.
# make windows: the same set-up, then the Windows build (mingw-w64) in build-windows.
# make web: the pages (the demo and the gauge playground) in build-web/.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLEAM_WERROR=ON

.PHONY: all deps configure build test demo bench windows clean web

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Every test of the normal build, the web pages (built in build-web, the
# portable tests under node, the demo page in headless Chromium), the
# programs under valgrind, the pixel tests on aarch64 (qemu) and with
# -mlong-double-64 in build-cross, the Windows build's tests under Wine in
# build-windows, the thread queue under ThreadSanitizer in build-tsan, then
# the whole suite again under the sanitizers (with a minute of fuzzing) in
# build-asan.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	JOBS=$(JOBS) bash scripts/test-web.sh $(BUILD) build-web
	bash scripts/valgrind.sh $(BUILD)
	JOBS=$(JOBS) bash scripts/test-cross.sh
	JOBS=$(JOBS) bash scripts/test-windows.sh $(BUILD)
	JOBS=$(JOBS) bash scripts/test-threads.sh
	JOBS=$(JOBS) bash scripts/test-sanitizers.sh

# Only the demo and what it needs, not the tests: the target gleamgauge-demo
# depends on everything the program links or loads.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target gleamgauge-demo
	$(BUILD)/bin/gleamgauge-demo

WINDOWS_BUILD ?= build-windows
windows: deps
	cmake -S . -B $(WINDOWS_BUILD) --toolchain $(CURDIR)/cmake/mingw-w64-x86_64.cmake $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

bench: build
	bash scripts/bench.sh $(BUILD)

# WebAssembly with emscripten; see scripts/build-web.sh.
web: deps
	JOBS=$(JOBS) bash scripts/build-web.sh build-web

clean:
	rm -rf $(BUILD) build-web
