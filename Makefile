# The two commands of the README: `make run` and `make test` (and `make bench`).
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build run test bench demo clean fuzz stress

all: build

# Installs the system packages once per machine (the script is idempotent and quick when done).
deps:
	@if [ ! -f .deps-installed ] || [ scripts/install-deps.sh -nt .deps-installed ] || ! command -v ffmpeg >/dev/null 2>&1 || ! command -v cmake >/dev/null 2>&1; then \
		bash scripts/install-deps.sh; \
	fi

$(BUILD_DIR)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) $(if $(CI),-DSONVALE_WERROR=ON,)

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Makes the demo working folder once and starts the program on it.
run: build
	@bash scripts/make-demo-library.sh "$(BUILD_DIR)"
	SONVALE_ROOT="$(CURDIR)/$(BUILD_DIR)/demo-library" $(BUILD_DIR)/bin/sonvale

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	bash bench/run.sh "$(BUILD_DIR)"

# The long forms of the reliability suite (make test runs their short forms).
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-19 \
		-DCMAKE_CXX_COMPILER=clang++-19 -DSONVALE_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	bash tests/fuzz/run_fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

stress: build
	$(BUILD_DIR)/tests/stress/stress_crash_injection --kills 1000
	$(BUILD_DIR)/tests/stress/stress_concurrent_writers $(BUILD_DIR)/bin/build_music_library --rounds 200

clean:
	rm -rf $(BUILD_DIR)
