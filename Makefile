# make run   sets up, builds, starts the demo shop and the program
# make test  sets up, builds and runs every test
# make test-sanitize  the suite again, built with AddressSanitizer + UBSan in build-asan/
# make fuzz [FUZZ_SECONDS=60]  builds the fuzz targets with clang and runs each that long
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup configure build test test-sanitize fuzz run screenshots clean

all: build

setup:
	@tools/install-packages

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > $(BUILD_DIR).configure.log 2>&1 \
	  || { cat $(BUILD_DIR).configure.log; exit 1; }

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel $(JOBS)

test-sanitize: setup
	@JOBS=$(JOBS) tools/test-sanitize

FUZZ_SECONDS ?= 60
fuzz: setup
	@JOBS=$(JOBS) FUZZ_SECONDS=$(FUZZ_SECONDS) tools/fuzz

run: build
	@tools/run-demo $(BUILD_DIR)

screenshots: build
	@QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/tools/screenshots $(BUILD_DIR)/screenshots

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR).configure.log
