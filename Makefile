# The set-up commands: `make run` builds the programs and starts kestrune, `make test` builds and
# runs every test; `make bench`, `make install` and `make uninstall` as usual.
.PHONY: run programs test build build-asan build-fuzz fuzz format-check bench install \
	uninstall install-build clean suite-default suite-asan browser-packages

# Test jobs at once: one per core for the fuzzers, twice as many for each suite, whose longest
# tests (started first) mostly wait on terminals, signals and other runs: with one job per core
# the sanitizer's suite left a core idle while one of them waited.
JOBS ?= $(shell nproc)
WAITING_JOBS ?= $(shell echo $$(( $$(nproc) * 2 )))

# What each step needs, as probe:Debian package (tools/ensure-packages says how a probe reads).
# The programs: the compiler, CMake and Ninja, and the headers the companions are built with
# (kestrune-summary: Boost.Math and CLI11; kestrune-run: CLI11, Eigen and Random123).
BUILD_NEEDS := g++:g++ cmake>=3.25:cmake ninja:ninja-build \
	/usr/include/boost/math/special_functions/hypergeometric_pFq.hpp:libboost-math-dev \
	/usr/include/CLI/CLI.hpp:libcli11-dev /usr/include/eigen3/Eigen/Eigenvalues:libeigen3-dev \
	/usr/include/Random123/philox.h:librandom123-dev
# The tests: GoogleTest, the tools the tests drive (numpy's Philox for the Philox words, an ssh
# server for a study over two hosts, R and pandas reading the cases CSV, chromium with Node.js
# and npm for the lesson page), and clang with libFuzzer and clang-format.
TEST_NEEDS := /usr/include/gtest/gtest.h:libgtest-dev python3:python3 faketime:faketime \
	/usr/lib/python3/dist-packages/numpy/random/__init__.py:python3-numpy \
	tmux:tmux strace:strace groff:groff rsvg-convert:librsvg2-bin clang++:clang \
	clang-format:clang-format parallel:parallel /usr/sbin/sshd:openssh-server \
	ssh-keygen:openssh-client Rscript:r-base-core \
	/usr/lib/python3/dist-packages/pandas/__init__.py:python3-pandas \
	chromium:chromium node:nodejs npm:npm \
	/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a:libclang-rt-dev
# The benchmarks: Google Benchmark and the tools that time whole runs.
BENCH_NEEDS := /usr/include/benchmark/benchmark.h:libbenchmark-dev python3:python3 \
	/usr/bin/time:time faketime:faketime script:bsdutils

# Each probe quoted for the shell: ">=" and "*" are the probe's own.
ensure = tools/ensure-packages --for "$(1)" $(foreach need,$(2),'$(need)')

# The programs only, without GoogleTest: a build folder made here has the tests off; one that
# `make test` made keeps them, and only the programs are built.
programs:
	@$(call ensure,the programs,$(BUILD_NEEDS))
	@[ -f build/CMakeCache.txt ] || cmake --preset default -DKESTRUNE_TESTS=OFF >/dev/null
	cmake --build --preset default --target programs

run: programs
	./build/kestrune

# The normal build with its tests (the default preset turns them on).
build:
	@$(call ensure,the tests,$(BUILD_NEEDS) $(TEST_NEEDS))
	cmake --preset default >/dev/null
	cmake --build --preset default

build-asan:
	@$(call ensure,the tests,$(BUILD_NEEDS) $(TEST_NEEDS))
	cmake --preset asan >/dev/null
	cmake --build --preset asan

# The three builds at once, and each suite, the fuzzers' bounded runs and the format check as
# soon as its build is done, beside the builds still running (each step's report shown whole
# when it ends); then one line with every suite's verdict and each skipped case with its
# reason. The needs are probed once, before the builds. (Builds under nice, to let the
# sanitizer build and its suite go first, took longer on a machine shared with other work.)
test:
	@$(call ensure,the tests,$(BUILD_NEEDS) $(TEST_NEEDS))
	@status=0; $(MAKE) --no-print-directory -j6 --output-sync=line \
		suite-asan suite-default fuzz format-check || status=$$?; \
		tools/test-summary default=build/junit.xml asan=build-asan/junit.xml \
		fuzz=build-fuzz/junit.xml; exit $$status

# The browser tests' npm package, playwright-core, from the committed lock file, when the lock
# changed: it drives the system's chromium and downloads no browser of its own.
browser_lock := tests/browser/node_modules/.package-lock.json
browser-packages: $(browser_lock)
$(browser_lock): tests/browser/package.json tests/browser/package-lock.json
	@$(call ensure,the browser tests,node:nodejs npm:npm)
	cd tests/browser && npm ci --no-audit --no-fund --prefer-offline

# One suite, with its JUnit report for the last line of make test (an earlier one is removed
# first, so that a suite that did not run is not counted).
suite-default suite-asan: suite-%:
	rm -f $(if $(filter default,$*),build,build-$*)/junit.xml
	ctest --preset $* -j $(WAITING_JOBS) \
		--output-junit junit.xml --test-output-size-passed 65536
suite-default: build browser-packages
suite-asan: build-asan browser-packages

# The fuzzers, built by clang with libFuzzer and run for a bounded number of inputs.
build-fuzz:
	@$(call ensure,the fuzzers,$(TEST_NEEDS))
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz

fuzz: build-fuzz
	rm -f build-fuzz/junit.xml
	ctest --preset fuzz -j $(JOBS) --output-junit junit.xml

# clang-format over every source and header, changing nothing.
format-check: build
	cmake --build --preset default --target format-check

# Release build, then one table of speed, terminal output and memory.
bench:
	@$(call ensure,make bench,$(BUILD_NEEDS) $(BENCH_NEEDS))
	bench/run-bench.sh

# Installed from a release build of the programs alone (no tests, no debug information), stripped.
PREFIX ?= /usr/local
install-build:
	@$(call ensure,the programs,$(BUILD_NEEDS))
	cmake --preset install >/dev/null
	cmake --build --preset install

install: install-build
	DESTDIR='$(DESTDIR)' tools/install-tree install build-install '$(PREFIX)' --strip

# Removes what `make install` with the same PREFIX and DESTDIR installed, and the folders it
# created once they are empty; nothing is built for it.
uninstall:
	@DESTDIR='$(DESTDIR)' tools/install-tree uninstall '$(PREFIX)'

clean:
	rm -rf build build-asan build-release build-fuzz build-install
