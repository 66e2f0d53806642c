# The two set-up commands: `make run` and `make test`.
.PHONY: run test build build-asan bench install clean packages

PACKAGES := faketime:faketime tmux:tmux strace:strace groff:groff

build:
	cmake --preset default >/dev/null
	cmake --build --preset default

run: build
	./build/kestrune

build-asan:
	cmake --preset asan >/dev/null
	cmake --build --preset asan

packages:
	tools/ensure-packages $(PACKAGES)

test: packages build build-asan
	ctest --preset default
	ctest --preset asan

PREFIX ?= /usr/local
install: build
	DESTDIR=$(DESTDIR) cmake --install build --prefix $(PREFIX)

clean:
	rm -rf build build-asan build-release
