# The two commands of the README: `make test` and `make demo`.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test demo asan bench prereqs clean

all: build

prereqs:
	@missing=""; \
	command -v cmake >/dev/null 2>&1 || missing="$$missing cmake"; \
	command -v ninja >/dev/null 2>&1 || missing="$$missing ninja-build"; \
	command -v g++ >/dev/null 2>&1 || missing="$$missing g++"; \
	[ -f /usr/include/gtest/gtest.h ] || missing="$$missing libgtest-dev"; \
	[ -f /usr/include/benchmark/benchmark.h ] || missing="$$missing libbenchmark-dev"; \
	if [ -n "$$missing" ]; then \
	  echo "Missing prerequisites; install them with: apt-get install$$missing"; exit 1; fi

$(BUILD)/build.ninja: | prereqs
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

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

bench: build
	$(BUILD)/kovbench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
