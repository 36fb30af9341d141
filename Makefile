# make run      sets up, builds, starts the demo shop and the program
# make test     sets up, builds and runs every test
# make package  sets up, builds and makes the Debian package build/kestro_<version>_amd64.deb
# make test-sanitize  the suite again, built with AddressSanitizer + UBSan in build-asan/
# make fuzz [FUZZ_SECONDS=60]  builds the fuzz targets with clang and runs each that long
# make mutate [FILES="upload/ store/Store.cpp"] [MUTANTS=N] [MUTATE_SECONDS=S] [SEED=1]
#               the mutation check on those files (default: what the last commit changed)
# On a system without make, `bash tools/dev run|test|package` installs it first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# CI builds with warnings as errors (WERROR=ON)
WERROR ?= OFF

.PHONY: all setup configure build test test-sanitize fuzz mutate run package screenshots clean

all: build

setup:
	@bash tools/install-packages

configure: setup
	@mkdir -p $(BUILD_DIR)
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRO_WERROR=$(WERROR) > $(BUILD_DIR)/configure.log 2>&1 \
	  || { cat $(BUILD_DIR)/configure.log; exit 1; }

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel $(JOBS)

test-sanitize: setup
	@JOBS=$(JOBS) bash tools/test-sanitize

FUZZ_SECONDS ?= 60
fuzz: setup
	@JOBS=$(JOBS) FUZZ_SECONDS=$(FUZZ_SECONDS) bash tools/fuzz

FILES ?=
MUTANTS ?= 0
MUTATE_SECONDS ?= 0
SEED ?= 1
mutate: configure
	@python3 tools/mutate --jobs $(JOBS) --build-dir $(BUILD_DIR) --seed $(SEED) \
	  --max-mutants $(MUTANTS) --seconds $(MUTATE_SECONDS) $(if $(strip $(FILES)),$(FILES),--commit HEAD)

run: build
	@bash tools/run-demo $(BUILD_DIR)

package: build
	@bash tools/make-package $(BUILD_DIR)

screenshots: build
	@QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/tools/screenshots $(BUILD_DIR)/screenshots

clean:
	rm -rf $(BUILD_DIR)
