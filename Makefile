# The two commands a newcomer needs: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup build run test test-cpp test-js bench deb clean windows test-windows

setup:
	@scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_WERROR=$(if $(CI),ON,OFF) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/vesk-vip $(ARGS)

# Every suite always runs (the Windows program's C++ tests under Wine too); the target fails
# when any does.
test: build
	@status=0; \
	$(MAKE) --no-print-directory test-cpp || status=1; \
	$(MAKE) --no-print-directory test-windows || status=1; \
	$(MAKE) --no-print-directory test-js || status=1; \
	exit $$status

test-cpp:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-js:
	node --test --test-concurrency=$(JOBS) $$(find tests/js tests/browser -name '*.test.mjs' | sort)

# The Windows program, cross-built here: $(WINDOWS_BUILD)/vesk-vip.exe and vesk-vip-windows.zip;
# its C++ tests run under Wine.
WINDOWS_BUILD ?= build-windows

windows: setup
	@JOBS=$(JOBS) VESK_WERROR=$(if $(CI),ON,OFF) scripts/windows_build.sh $(WINDOWS_BUILD)

test-windows: windows
	@scripts/windows_test.sh $(WINDOWS_BUILD)

# Every benchmark, then one table of the checked figures; fails when a target is missed.
# BENCH_SCALE=1 adds the many-windows bench (about 15 minutes), BENCH_SOAK_MINUTES=<n> the soak.
bench: build
	@BUILD=$(BUILD) scripts/bench.sh

# The Debian package: $(BUILD)/vesk-vip_<version>_amd64.deb.
deb: build
	@scripts/deb.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD)
