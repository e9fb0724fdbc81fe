# The two commands of the README: `make test` and `make demo`.
#
# ARCH=arm64 or ARCH=armhf builds for that machine with Debian's cross
# compiler into build-arm64/ or build-armhf/ (cmake/toolchain-*.cmake), and
# `make test ARCH=...` runs the tests there under qemu's user emulation.
ARCH ?=
ifeq ($(ARCH),arm64)
  TRIPLET = aarch64-linux-gnu
  EMULATOR = qemu-aarch64-static
else ifeq ($(ARCH),armhf)
  TRIPLET = arm-linux-gnueabihf
  EMULATOR = qemu-arm-static
else ifneq ($(ARCH),)
  $(error ARCH is arm64 or armhf, or not given for this machine)
endif
ifneq ($(ARCH),)
  BUILD ?= build-$(ARCH)
  # The target's ncurses, unpacked from Debian's packages.
  TARGET_ROOT = $(abspath $(BUILD))/target-root
  TARGET_LIBS = $(TARGET_ROOT)/.unpacked
  CMAKE_FLAGS += -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-$(TRIPLET).cmake \
    -DKOV_TARGET_ROOT=$(TARGET_ROOT)
endif
BUILD ?= build
ASAN_BUILD ?= build-asan
PORTABLE_BUILD ?= build-portable
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = config_fuzz request_fuzz decode_fuzz error_fuzz correction_fuzz metaindex_fuzz \
  report_index_fuzz feed_fuzz

.PHONY: all build test demo asan portable bench fuzz prereqs clean deb deb-check

all: build

prereqs:
	@missing=""; \
	command -v cmake >/dev/null 2>&1 || missing="$$missing cmake"; \
	command -v ninja >/dev/null 2>&1 || missing="$$missing ninja-build"; \
	command -v g++ >/dev/null 2>&1 || missing="$$missing g++"; \
	[ -f /usr/include/gtest/gtest.h ] || missing="$$missing libgtest-dev"; \
	if [ -z "$(ARCH)" ]; then \
	  [ -f /usr/include/benchmark/benchmark.h ] || missing="$$missing libbenchmark-dev"; \
	else \
	  command -v $(TRIPLET)-g++ >/dev/null 2>&1 || missing="$$missing g++-$(TRIPLET)"; \
	  command -v $(EMULATOR) >/dev/null 2>&1 || missing="$$missing qemu-user-static"; \
	fi; \
	if [ -n "$$missing" ]; then \
	  echo "Missing prerequisites; install them with: apt-get install$$missing"; exit 1; fi

$(BUILD)/build.ninja: | prereqs $(TARGET_LIBS)
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

ifneq ($(ARCH),)
$(TARGET_LIBS):
	sh cmake/fetch_target_libs.sh $(ARCH) $(TARGET_ROOT)
endif

build: prereqs $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	@sh examples/demo.sh $(BUILD)/kovran
	@sh examples/feed_demo.sh $(BUILD)/kovran $(BUILD)/kovfeed
	@sh examples/two_stations.sh $(BUILD)/kovran

# The same tests against an AddressSanitizer/UBSan build in build-asan/.
asan: prereqs
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DKOV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The same tests against a build of the portable forms only (no vector
# instructions: -DKOV_PORTABLE=ON) in build-portable/.
portable: prereqs
	cmake -S . -B $(PORTABLE_BUILD) -G Ninja -DKOV_PORTABLE=ON
	cmake --build $(PORTABLE_BUILD) -j $(JOBS)
	ctest --test-dir $(PORTABLE_BUILD) --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/kovbench

# Each libFuzzer target for FUZZ_SECONDS on a copy of its seed corpus
# (fuzz/corpus/<target>, made by our encoder); findings land in
# $(FUZZ_BUILD)/findings/. The targets work in a station of their own under
# /tmp and change to it, so every path given them is absolute.
fuzz: prereqs
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DKOV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@mkdir -p $(FUZZ_BUILD)/findings
	@set -e; for t in $(FUZZ_TARGETS); do \
	  rm -rf $(FUZZ_BUILD)/corpus/$$t; mkdir -p $(FUZZ_BUILD)/corpus/$$t; \
	  cp fuzz/corpus/$$t/* $(FUZZ_BUILD)/corpus/$$t/; \
	  echo "== $$t for $(FUZZ_SECONDS) s"; \
	  status=0; $(FUZZ_BUILD)/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -max_len=65536 \
	    -artifact_prefix=$(abspath $(FUZZ_BUILD))/findings/$$t- -print_final_stats=1 \
	    $(abspath $(FUZZ_BUILD))/corpus/$$t $(CURDIR)/fuzz/regressions/$$t \
	    >$(FUZZ_BUILD)/findings/$$t.log 2>&1 || status=$$?; \
	  tail -14 $(FUZZ_BUILD)/findings/$$t.log; \
	  if [ $$status -ne 0 ]; then echo "$$t found a fault (status $$status)"; exit 1; fi; \
	done

# The Debian package of a build, $(BUILD)/kovran_<version>_<arch>.deb: for
# this machine, or with ARCH=arm64|armhf for that one (packaging/).
DEB_ARCH = $(if $(ARCH),$(ARCH),$(shell dpkg --print-architecture))
deb: build
	@command -v dpkg-deb >/dev/null 2>&1 && command -v dpkg-shlibdeps >/dev/null 2>&1 || \
	  { echo "Missing prerequisites; install them with: apt-get install dpkg-dev"; exit 1; }
	sh packaging/build_deb.sh $(CURDIR) $(BUILD) $(DEB_ARCH) $(BUILD) $(abspath $(BUILD))/deb-libs

# The package unpacked and used (packaged programs of another machine under
# its emulator), built again to the same bytes, and lintian on it.
deb-check: deb
	sh packaging/build_deb.sh $(CURDIR) $(BUILD) $(DEB_ARCH) $(BUILD)/deb-again \
	  $(abspath $(BUILD))/deb-libs >/dev/null
	cmp $(BUILD)/kovran_*_$(DEB_ARCH).deb $(BUILD)/deb-again/kovran_*_$(DEB_ARCH).deb
	sh packaging/check_deb.sh $(BUILD)/kovran_*_$(DEB_ARCH).deb $(abspath $(BUILD))/deb-libs
	sh packaging/lintian_check.sh $(BUILD)/kovran_*_$(DEB_ARCH).deb README.md

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(PORTABLE_BUILD) build-arm64 build-armhf
