# Front door: `make run` starts the shell, `make test` runs every test.
# Both install what is missing first (scripts/setup, through apt-get):
# `make run` only what building and running the shell needs, `make test`
# the test and fuzz tools as well.

BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Warnings are errors where the project checks itself (make test, CI).
WERROR ?= OFF
# The shuffled run's order (0-99999); give another SEED to try another order.
SEED ?= 2612
# How long each fuzz target runs, in seconds: short in `make test`, longer
# when asked for (`make fuzz FUZZ_SECONDS=600`).
FUZZ_SECONDS ?= 30
# Which packages scripts/setup makes sure of (run or test), and whether the
# tests are built (they need GoogleTest).
SETUP ?= test
TESTS ?= ON

.PHONY: all setup configure build run test bench fuzz install deb clean

all: build

setup:
	./scripts/setup $(SETUP)

configure: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTULVEX_WERROR=$(WERROR) -DTULVEX_TESTS=$(TESTS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: SETUP = run
run: TESTS = OFF
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target tulvex pkzip pkunzip help_file
	$(BUILD)/bin/tulvex

# The package is built first, for the test that unpacks it (without the
# lintian check, which `make deb` runs).
test: WERROR = ON
test: build
	TULVEX_LINTIAN=off cmake --build $(BUILD) --target deb
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@echo "test: the whole suite in $(JOBS) long-lived processes, in order"
	./scripts/suite $(BUILD)/bin/tulvex_tests $(JOBS)
	@echo "test: the whole suite in $(JOBS) long-lived processes, shuffled with seed $(SEED)"
	./scripts/suite $(BUILD)/bin/tulvex_tests $(JOBS) --gtest_shuffle --gtest_random_seed=$(SEED)
	FUZZ_SECONDS=$(FUZZ_SECONDS) ./scripts/fuzz

fuzz: setup
	FUZZ_SECONDS=$(FUZZ_SECONDS) ./scripts/fuzz

bench: setup
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTULVEX_BENCH=ON -DTULVEX_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	./scripts/bench $(BUILD)-bench

# The shell, pkzip, pkunzip and the help file into $(PREFIX)/lib/tulvex,
# the tulvex command into $(PREFIX)/bin, the manual page (DESTDIR works too);
# the programs are stripped of their debugging information.
install: SETUP = run
install: TESTS = OFF
install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# The Debian package tulvex_VERSION_ARCH.deb in this folder (and in the
# build folder), checked by lintian: `apt install ./tulvex_*.deb`.
deb: SETUP = deb
deb: TESTS = OFF
deb: configure
	cmake --build $(BUILD) -j $(JOBS) --target deb
	rm -f tulvex_*.deb
	cp $(BUILD)/tulvex_*.deb .

clean:
	rm -rf $(BUILD) $(BUILD)-bench build-fuzz tulvex_*.deb
