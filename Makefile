# User-facing commands. `make test` and `make demo` are the two that matter.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

CMAKE_COMMON := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: bootstrap test build demo bench fuzz format format-check clean

bootstrap:
	@scripts/bootstrap

build/test/build.ninja: CMakeLists.txt | bootstrap
	@cmake -S . -B build/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
	  -DVELMORA_SANITIZE=ON >/dev/null

# The window tests (label e2e) draw on a private Xvfb display.
test: bootstrap build/test/build.ninja
	@cmake --build build/test -j $(JOBS)
	@cd build/test && ../../scripts/with-xvfb ctest --output-on-failure -j $(JOBS) $(if $(CTEST_ARGS),$(CTEST_ARGS),)

build: bootstrap
	@cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g" \
	  -DVELMORA_BUILD_TESTS=OFF >/dev/null
	@cmake --build build/release -j $(JOBS)

demo: build
	@scripts/demo build/release

bench: bootstrap
	@cmake -S . -B build/bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g -DNDEBUG" -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/*/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done

# The JSON parser's libFuzzer target, built with clang, run from its seed corpus.
fuzz: bootstrap
	@libs/json/fuzz/run.sh $(or $(FUZZ_SECONDS),30)

FORMAT_FILES = $(shell git ls-files --cached --others --exclude-standard '*.cpp' '*.hpp' '*.h' '*.cc' | grep -v '/generated/')

format:
	@clang-format -i $(FORMAT_FILES)

format-check:
	@clang-format --dry-run --Werror $(FORMAT_FILES)

clean:
	rm -rf build
