# User-facing commands. `make test` and `make demo` are the two that matter.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

CMAKE_COMMON := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: bootstrap test tsan build run demo bench bench-build fuzz tidy format format-check clean

bootstrap:
	@scripts/bootstrap

# The test build: AddressSanitizer and UBSan on everything of ours, compiled
# by clang 16 at -O0, which takes a quarter of the time GCC takes at -O1 with
# the same checks. The fuzz programs are built there too (make fuzz). GCC
# builds the release programs (make build), so both compilers' warnings stop
# a change. A sanitizer report names functions, files and lines, which line
# tables give: the objects are a third smaller and link sooner than with full
# debug information (configure a tree of your own with -g to step through
# variables in a debugger).
build/test/build.ninja: CMakeLists.txt Makefile | bootstrap
	@cmake -S . -B build/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O0 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O0 -gline-tables-only" \
	  -DVELMORA_SANITIZE=ON -DVELMORA_FUZZ=ON >/dev/null

# A failed run ends by repeating each failed case's reasons
# (scripts/failed-tests), which its output gave among thousands of lines.
# A run that finds no case fails (ctest alone passes it).
# The window tests (label e2e) draw on a private Xvfb display, one for every
# two jobs at a time (ctest's resource file windows.json) beside the rest.
WINDOWS := $(shell echo $$(( $(JOBS) > 1 ? $(JOBS) / 2 : 1 )))

test: bootstrap build/test/build.ninja
	@cmake --build build/test -j $(JOBS)
	@printf '{"version": {"major": 1, "minor": 0}, "local": [{"windows": [{"id": "0", "slots": %d}]}]}\n' \
	  $(WINDOWS) > build/test/windows.json
	@cd build/test && rm -f Testing/Temporary/LastTestsFailed.log && \
	  ../../scripts/with-xvfb ctest --output-on-failure --no-tests=error -j $(JOBS) \
	  --resource-spec-file windows.json $(if $(CTEST_ARGS),$(CTEST_ARGS),) \
	  || { ../../scripts/failed-tests .; exit 1; }

# The units that start threads, built with ThreadSanitizer by clang 16 at
# -O0, and their tests: clang takes half the time GCC takes for the same
# checks, and the release build keeps GCC's warnings on every file of ours.
# At -O0 the tree compiles in 12.4 CPU-minutes against 21.7 at -O1 and its
# cases take 9.4 against 6.1, six CPU-minutes less in all. A race report
# needs file and line only: line tables take a third less time to build
# than full debug information.
build/tsan/build.ninja: CMakeLists.txt Makefile | bootstrap
	@cmake -S . -B build/tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O0 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O0 -gline-tables-only" \
	  -DVELMORA_TSAN=ON >/dev/null

tsan: bootstrap build/tsan/build.ninja
	@cmake --build build/tsan -j $(JOBS) --target velmora_tsan_tests
	@cd build/tsan && rm -f Testing/Temporary/LastTestsFailed.log && \
	  ctest --output-on-failure --no-tests=error -j $(JOBS) $(if $(CTEST_ARGS),$(CTEST_ARGS),) \
	  || { ../../scripts/failed-tests .; exit 1; }

# The release programs: a standard CMake Release build (GCC at -O3, whose
# warnings differ from -O2's), with line tables (-g1) so that a backtrace
# names files and lines; GCC builds them in two thirds of the time full
# debug information takes.
# The benchmark programs are targets of this tree too, outside its default
# build (make bench-build).
build/release/build.ninja: CMakeLists.txt Makefile | bootstrap
	@cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG -g1" -DCMAKE_C_FLAGS_RELEASE="-O3 -DNDEBUG -g1" \
	  -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=ON >/dev/null

build: bootstrap build/release/build.ninja
	@cmake --build build/release -j $(JOBS)

# The editor in the data folder build/run, made ready to sing first: the
# bootstrapped ONNX Runtime and the realistic test voice (catalogue voice
# testvoice_realistic) installed as the setup installs them, and the test
# language module; the editor opens on its demo song. RUN_ARGS go to the
# editor (a .velmora file, --renderer=opengl, ...).
RUN_DIR := $(CURDIR)/build/run
RUN_ARCHIVES := build/release/run_archives/realistic

run: build
	@cmake --build build/release -j $(JOBS) --target run_folder_archives
	@VELMORA_PORTABLE_DIR=$(RUN_DIR) build/release/tools/velmora_run_folder \
	  --voice-archive $(RUN_ARCHIVES)/testvoice_realistic.zip \
	  --runtime-archive $(RUN_ARCHIVES)/onnxruntime.tgz \
	  --language-module tools/testlang/plugins/lang.vi.test
	@VELMORA_PORTABLE_DIR=$(RUN_DIR) QUORVANTEL_BIN=$(CURDIR)/build/release/engine/quorvantel \
	  build/release/editor/velmora $(RUN_ARGS)

demo: build
	@scripts/demo build/release

# The benchmark programs, built in the release tree beside the programs
# they measure, with the same libraries (GCC at -O3 with line tables, which
# a profile of a benchmark names lines with), and not run: CI builds them so
# that a change that breaks one fails there.
bench-build: bootstrap build/release/build.ninja
	@cmake --build build/release -j $(JOBS) --target velmora_benchmarks

bench: bench-build
	@while IFS= read -r line; do [ -n "$$line" ] && export "$$line"; done < build/release/bench/environment; \
	  status=0; \
	  for b in build/release/bench/*/bench_*; do \
	    if [ -f "$$b" ] && [ -x "$$b" ]; then echo "== $$b"; "$$b" || { echo "$$b failed"; status=1; }; fi; \
	  done; \
	  exit $$status

# Every unit's libFuzzer programs (fuzz/*.cpp), built in the test build (the
# libraries they link carry libFuzzer's coverage instrumentation there), each
# run for FUZZ_SECONDS from its seed corpus.
fuzz: bootstrap build/test/build.ninja
	@cmake --build build/test -j $(JOBS) --target velmora_fuzz_targets
	@scripts/fuzz build/test $(or $(FUZZ_SECONDS),30)

# clang-tidy (.clang-tidy) over the test build's compilation database: every
# file, or the files named by TIDY_FILES.
tidy: bootstrap build/test/build.ninja
	@scripts/tidy build/test $(TIDY_FILES)

FORMAT_FILES = $(shell git ls-files --cached --others --exclude-standard '*.cpp' '*.hpp' '*.h' '*.cc' | grep -v '/generated/')

format:
	@clang-format -i $(FORMAT_FILES)

format-check:
	@clang-format --dry-run --Werror $(FORMAT_FILES)

clean:
	rm -rf build
