# Thin wrapper over CMake: `make run` builds and starts the tool with a demo
# FTP server (scripts/run-demo.sh), `make test` builds and runs every test.
# Both install what is missing first. `make package` builds the Debian
# package into this folder (in build-package/), building only what it
# installs and installing only what that needs; `make check-asan` runs every
# test built with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/; `make fuzz` builds the fuzz targets with clang in build-fuzz/
# and runs each for FUZZ_SECONDS.
BUILD ?= build
ASAN_BUILD ?= build-asan
PACKAGE_BUILD ?= build-package
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)

.PHONY: all bootstrap build run test package check-asan fuzz bench clean

all: build

bootstrap:
	@./scripts/bootstrap.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: bootstrap $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	BUILD=$(BUILD) ./scripts/run-demo.sh $(ARGS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The package's own tree, optimised as Debian builds (-O2) and without the
# debug information that stripping would drop. Installing builds nothing
# (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY): what the package holds is built here,
# on every core, and no test or benchmark.
package:
	@VELLOMAT_PACKAGE_ONLY=1 ./scripts/bootstrap.sh
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target vellomat vellomat_data
	cd $(PACKAGE_BUILD) && cpack -G DEB
	cp $(PACKAGE_BUILD)/vellomat_*.deb .

# A Debug build, so -Werror applies too. Leaks are not faults here: Qt keeps
# some of its own until exit.
check-asan: bootstrap
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELLOMAT_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen \
	    ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --output-on-failure -j $(JOBS)

# Every fuzz target (tests/fuzz) from its seeds, FUZZ_SECONDS each, one after
# the other; what a run adds to a corpus stays in $(FUZZ_BUILD)/corpus/. A
# fault stops here with its input in $(FUZZ_BUILD)/.
fuzz:
	@VELLOMAT_FUZZ=1 ./scripts/bootstrap.sh
	cmake -S . -B $(FUZZ_BUILD) -DVELLOMAT_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target vellomat_fuzz
	FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_SECONDS=$(FUZZ_SECONDS) ./scripts/fuzz.sh

# Benchmarks need an optimised build and the peer clients and servers.
bench:
	VELLOMAT_BENCH=1 ./scripts/bootstrap.sh
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
	cmake --build build-release -j $(JOBS)
	@echo "Benchmarks are in build-release/bench/"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(PACKAGE_BUILD) $(FUZZ_BUILD)
