# The two set-up commands: `make run` and `make test`.
.PHONY: run test build build-asan bench install clean packages fuzz

PACKAGES := faketime:faketime tmux:tmux strace:strace groff:groff $(SUMMARY_PACKAGES) \
	rsvg-convert:librsvg2-bin
# The headers that kestrune-summary is built with (Boost.Math, CLI11).
SUMMARY_PACKAGES := /usr/include/boost/math/special_functions/hypergeometric_pFq.hpp:libboost-math-dev \
	/usr/include/CLI/CLI.hpp:libcli11-dev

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

test: packages build build-asan fuzz
	ctest --preset default
	ctest --preset asan

# Release build, then one table of speed, terminal output and memory.
bench:
	tools/ensure-packages $(SUMMARY_PACKAGES)
	bench/run-bench.sh

PREFIX ?= /usr/local
install: build
	DESTDIR=$(DESTDIR) cmake --install build --prefix $(PREFIX)

# The entry-conversion fuzzer (clang, libFuzzer), run for a bounded number of inputs over a copy
# of the committed seeds, so that new corpus entries stay in build-fuzz/.
FUZZ_SOURCES := tests/fuzz/number_entry_fuzz.cc services/number_entry.cc services/number_format.cc
FUZZ_FLAGS := -std=c++20 -O1 -g -I. -ffp-contract=off -Wall -Wextra -Wshadow -Wconversion \
	-Wdouble-promotion -Werror -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all

build-fuzz/number_entry_fuzz: $(FUZZ_SOURCES) services/number_entry.h services/number_format.h
	mkdir -p build-fuzz/corpus
	clang++ $(FUZZ_FLAGS) $(FUZZ_SOURCES) -o $@

# The key fuzzer drives the entry with the whole console layer, built by clang from every
# services/ unit.
EDITOR_FUZZ_SOURCES := tests/fuzz/line_editor_fuzz.cc $(wildcard services/*.cc)

build-fuzz/line_editor_fuzz: $(EDITOR_FUZZ_SOURCES) $(wildcard services/*.h) \
	tests/support/terminal_stream.h tests/fuzz/source_location_fallback.h
	clang++ $(FUZZ_FLAGS) -include tests/fuzz/source_location_fallback.h \
	    $(EDITOR_FUZZ_SOURCES) -o $@

fuzz: build-fuzz/number_entry_fuzz build-fuzz/line_editor_fuzz
	./build-fuzz/number_entry_fuzz -runs=100000 -print_final_stats=1 \
	    -dict=tests/fuzz/number_entry.dict build-fuzz/corpus tests/fuzz/number_entry_seeds \
	    2>build-fuzz/fuzz.log || { tail -40 build-fuzz/fuzz.log; exit 1; }
	tail -6 build-fuzz/fuzz.log
	mkdir -p build-fuzz/editor_corpus
	./build-fuzz/line_editor_fuzz -runs=2000 -max_len=512 -print_final_stats=1 \
	    build-fuzz/editor_corpus tests/fuzz/line_editor_seeds \
	    2>build-fuzz/editor_fuzz.log || { tail -40 build-fuzz/editor_fuzz.log; exit 1; }
	tail -6 build-fuzz/editor_fuzz.log

clean:
	rm -rf build build-asan build-release build-fuzz
