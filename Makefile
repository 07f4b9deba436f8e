# make run            installs what is missing, builds, starts the program from its application folder
# make test           installs what is missing, builds, runs every test
# make package        builds the Debian package kestrel_<version>_<arch>.deb in the build folder
# make package-check  builds it and checks it: desktop entry, metainfo, lintian
# make package-proof  (as root) installs it, tries the installed programs, removes it again
# make sanitize / make fuzz / make bench / make format: see README.md

BUILD     ?= build
ASAN      ?= build-asan
FUZZ      ?= build-fuzz
WERROR    ?= OFF
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60

CMAKE_FLAGS = -DKESTREL_WERROR=$(WERROR)

.PHONY: all deps configure build run test package package-check package-proof sanitize fuzz bench format clean

all: build

deps:
	@tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# kestrel starts in its application folder, so the folder browser opens there too.
run: build
	cd $(BUILD)/AppDir && ./kestrel

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

package: build
	rm -f $(BUILD)/kestrel_*.deb
	cd $(BUILD) && cpack -G DEB

package-check: package
	tools/check-package.sh $(BUILD)

package-proof: package
	tools/package-proof.sh $(BUILD)

sanitize: deps
	cmake -S . -B $(ASAN) $(CMAKE_FLAGS) -DKESTREL_SANITIZE=ON -DKESTREL_BUILD_BENCH=OFF
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ctest --output-on-failure -j $(JOBS)

fuzz: deps
	CXX=clang++ cmake -S . -B $(FUZZ) $(CMAKE_FLAGS) -DKESTREL_FUZZ=ON \
	    -DKESTREL_BUILD_TESTS=OFF -DKESTREL_BUILD_BENCH=OFF
	cmake --build $(FUZZ) -j $(JOBS) --target fuzzers
	tools/run-fuzzers.sh $(FUZZ) $(FUZZ_SECONDS)

bench: build
	bench/run-all.sh $(BUILD)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ)
