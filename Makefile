# Front door: `make run` starts the shell, `make test` runs every test.
# Both install what is missing first (scripts/setup, through apt-get).

BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup configure build run test bench fuzz clean

all: build

setup:
	./scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: configure
	cmake --build $(BUILD) -j $(JOBS) --target tulvex pkzip pkunzip
	$(BUILD)/bin/tulvex

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	./scripts/fuzz

fuzz: setup
	./scripts/fuzz

bench: setup
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTULVEX_BENCH=ON -DTULVEX_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	./scripts/bench $(BUILD)-bench

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz
