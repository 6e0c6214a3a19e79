# Orvanta: `make run` and `make test` are the two commands; the rest serve them.
JOBS  ?= $(shell nproc)
ARGS  ?=
CTEST := ctest --output-on-failure -j $(JOBS)
CMAKE_CONFIGURE := cmake -G Ninja -S . -Wno-dev \
	-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache

# One compiler cache for every clone of the repository: paths under the clone are
# hashed relative to it and the build folder is left out of the key, so a fresh clone
# in another folder (CI's) reuses what an earlier build compiled.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_MAXSIZE ?= 10G

FUZZ_SECONDS ?= 60

.PHONY: all deps build build-fuzz run test test-asan test-tsan test-fuzz fuzz bench format clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@$(CMAKE_CONFIGURE) -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j $(JOBS)

# With a display (or given ARGS) the application; without one, the demo on a private
# X server.
run: build
	@if [ -n "$(ARGS)" ] || [ -n "$$DISPLAY" ]; then ./build/Orvanta/orvanta $(ARGS); \
	else echo "No display: running the demo on a private X server (Ctrl+C ends it)."; \
	./build/Orvanta/orvanta demo; fi

test: build
	cd build && $(CTEST)

# AddressSanitizer + UndefinedBehaviorSanitizer, then ThreadSanitizer, each in its own
# build folder, on the kit and its tests (the Python daemon's tests run in `make test`).
test-asan: deps
	@$(CMAKE_CONFIGURE) -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORVANTA_SANITIZE=address \
		-DORVANTA_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		$(CTEST) -LE 'daemon|nosan'

test-tsan: deps
	@$(CMAKE_CONFIGURE) -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DORVANTA_SANITIZE=thread \
		-DORVANTA_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" $(CTEST) -LE 'daemon|nosan'

# libFuzzer targets in a clang build of their own: `make fuzz FUZZ_SECONDS=1200` runs
# each for that long; `make test-fuzz` is the short run CI makes.
build-fuzz: deps
	@CC=clang CXX=clang++ $(CMAKE_CONFIGURE) -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DORVANTA_FUZZ=ON -DORVANTA_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzz_targets

fuzz: build-fuzz
	cd build-fuzz && ORVANTA_FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --output-on-failure -L fuzz

test-fuzz: build-fuzz
	cd build-fuzz && ORVANTA_FUZZ_SECONDS=30 ORVANTA_FUZZ_SEED=1 $(CTEST) -L fuzz

bench: build
	@for b in build/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build build-asan build-tsan build-fuzz
