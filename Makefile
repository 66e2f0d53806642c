# The two set-up commands: `make run` and `make test`.
.PHONY: run test build build-asan build-fuzz bench install clean packages fuzz format-check

PACKAGES := faketime:faketime tmux:tmux strace:strace groff:groff clang++:clang \
	clang-format:clang-format $(SUMMARY_PACKAGES) rsvg-convert:librsvg2-bin parallel:parallel
# The headers that kestrune-summary is built with (Boost.Math, CLI11), and kestrune-run (CLI11,
# Eigen).
SUMMARY_PACKAGES := /usr/include/boost/math/special_functions/hypergeometric_pFq.hpp:libboost-math-dev \
	/usr/include/CLI/CLI.hpp:libcli11-dev /usr/include/eigen3/Eigen/Eigenvalues:libeigen3-dev

build:
	tools/ensure-packages $(SUMMARY_PACKAGES)
	cmake --preset default >/dev/null
	cmake --build --preset default

run: build
	./build/kestrune

build-asan:
	tools/ensure-packages $(SUMMARY_PACKAGES)
	cmake --preset asan >/dev/null
	cmake --build --preset asan

packages:
	tools/ensure-packages $(PACKAGES)

test: packages build build-asan fuzz format-check
	ctest --preset default
	ctest --preset asan

# Release build, then one table of speed, terminal output and memory.
bench:
	tools/ensure-packages $(SUMMARY_PACKAGES)
	bench/run-bench.sh

PREFIX ?= /usr/local
install: build
	DESTDIR=$(DESTDIR) cmake --install build --prefix $(PREFIX)

# The fuzzers, built by clang with libFuzzer and run for a bounded number of inputs.
build-fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz

fuzz: build-fuzz
	ctest --preset fuzz

# clang-format over every source and header, changing nothing.
format-check: build
	cmake --build --preset default --target format-check

clean:
	rm -rf build build-asan build-release build-fuzz
