# Entry points: `make test` (install missing Debian packages, configure, build, run ctest).
# Also: `make run`, `make emulate`, `make bench`, `make bench-compare`, `make fuzz`, `make sanitize` (what CI runs), `make soak` (long runs, not in CI).
SHELL := /bin/bash
ifeq ($(CI),true)
PRESET ?= ci
else
PRESET ?= default
endif
JOBS ?= $(shell nproc)
# The compiler cache hits for a clone in any folder: paths below the clone
# are hashed relative to it, and the working folder not at all. CI's cache
# lives in ~/.cache/ccache; keep that folder between runs where the CI can.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
PACKAGES := $(shell sed -e 's/\#.*//' -e '/^[[:space:]]*$$/d' scripts/debian-packages.txt)
# Only `make fuzz` needs clang and its libFuzzer runtime.
FUZZ_PACKAGES := clang libclang-rt-14-dev

.PHONY: deps configure build test run emulate bench bench-compare fuzz fuzz-deps sanitize asan-test tsan-test soak

# $(call install-missing,<packages>): installs the missing ones as root,
# otherwise prints the command and fails.
define install-missing
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' "$$p" 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -z "$$missing" ]; then exit 0; fi; \
	cmd="apt-get install -y --no-install-recommends$$missing"; \
	if [ "$$(id -u)" = 0 ]; then \
	  echo "Installing:$$missing"; \
	  DEBIAN_FRONTEND=noninteractive apt-get update && DEBIAN_FRONTEND=noninteractive $$cmd; \
	else \
	  echo "Missing Debian packages. As root, run:"; \
	  echo "  apt-get update && DEBIAN_FRONTEND=noninteractive $$cmd"; \
	  exit 1; \
	fi
endef

deps:
	$(call install-missing,$(PACKAGES))

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

# With CI=true (what .ci/run does) the test is the sanitizer run below: the
# whole suite under ASan+UBSan, the threaded folders under TSan.
ifeq ($(CI),true)
test: sanitize
else
test: build
	ctest --preset $(PRESET) -j $(JOBS)
endif

# The program on the system's libusb (a real instrument, or the demo device
# it offers when none answers). ARGS= passes arguments, split at white space.
run: build
	@read -ra args <<< '$(subst ','\'',$(ARGS))'; exec build/$(PRESET)/tracebench/tracebench "$${args[@]}"

# The program on the emulated KV7100 (scripts/emulate.sh, profile
# emulator/kv7100/emulate.env; KV7100_EMU_* set by the caller win).
# PROGRAM= and ARGS= run another program or pass arguments.
emulate: build
	PROGRAM='$(subst ','\'',$(PROGRAM))' ARGS='$(subst ','\'',$(ARGS))' scripts/emulate.sh build/$(PRESET)

# Every benchmark program of the build (bench_compare belongs to
# bench-compare); BENCH_ARGS go to each (e.g. BENCH_ARGS=--benchmark_filter=SOLT).
BENCH_ARGS ?=
bench: build
	@set -e; dir=build/$(PRESET)/bench; \
	for b in $$dir/bench_*; do \
	  [ -x "$$b" ] || continue; \
	  [ "$$(basename $$b)" = bench_compare ] && continue; \
	  echo "== $$(basename $$b)"; \
	  LD_LIBRARY_PATH=build/$(PRESET)/emulator/kv7100/lib $$b $(BENCH_ARGS); \
	done

# Our figures beside scikit-rf's on one generated data set, with the check
# that both computed the same numbers. Debian's python, which sees the
# Debian python3-scikit-rf package.
bench-compare: build
	/usr/bin/python3 bench/compare/compare.py --build build/$(PRESET)

# Each libFuzzer program for FUZZ_SECONDS (default 60); FUZZ_TARGETS picks
# some (names without fuzz_). New inputs go to build/fuzz/corpus/<name>,
# findings to build/fuzz/artifacts/<name>/.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
fuzz-deps:
	$(call install-missing,$(FUZZ_PACKAGES))

fuzz: deps fuzz-deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	tests/fuzz/run_fuzzers.sh build/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Long runs, never in CI: each fuzz target of SOAK_FUZZ_TARGETS for
# SOAK_FUZZ_SECONDS, the kill-during-save test with SOAK_KILL_RUNS kills per
# kind, then the end-to-end suite, all against the asan build. Every step
# runs; the result fails when any did. SOAK_FUZZ_JOBS > 1 deals the targets
# out to that many run_fuzzers.sh processes at once (each libFuzzer program
# keeps one core busy); their output goes to build/fuzz/soak-fuzz-<n>.log,
# printed when all have ended.
SOAK_FUZZ_SECONDS ?= 600
SOAK_KILL_RUNS ?= 200
SOAK_FUZZ_JOBS ?= 1
SOAK_FUZZ_TARGETS ?= equation scpi_input window_state layout_read factory_cal_blob range_table_read ucal_block
soak: deps fuzz-deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	cmake --preset asan -DTB_WARNINGS_AS_ERRORS=$(WERROR)
	cmake --build --preset asan -j $(JOBS)
	@failed=""; jobs=$(SOAK_FUZZ_JOBS); targets=($(SOAK_FUZZ_TARGETS)); \
	if [ "$$jobs" -le 1 ]; then \
	  tests/fuzz/run_fuzzers.sh build/fuzz $(SOAK_FUZZ_SECONDS) "$${targets[@]}" || failed="$$failed fuzz"; \
	else \
	  pids=(); logs=(); \
	  for ((j = 0; j < jobs && j < $${#targets[@]}; j++)); do \
	    share=(); for ((i = j; i < $${#targets[@]}; i += jobs)); do share+=("$${targets[i]}"); done; \
	    logs+=("build/fuzz/soak-fuzz-$$j.log"); \
	    tests/fuzz/run_fuzzers.sh build/fuzz $(SOAK_FUZZ_SECONDS) "$${share[@]}" > "build/fuzz/soak-fuzz-$$j.log" 2>&1 & pids+=($$!); \
	  done; \
	  for pid in "$${pids[@]}"; do wait "$$pid" || failed="$$failed fuzz"; done; \
	  cat "$${logs[@]}"; \
	fi; \
	$(SANITIZER_ENV) QT_QPA_PLATFORM=offscreen TB_KILL_RUNS=$(SOAK_KILL_RUNS) build/asan/tests/e2e/test_e2e --gtest_filter='KillDuring*' || failed="$$failed kill"; \
	$(SANITIZER_ENV) ctest --test-dir build/asan -L '^e2e$$' -j $(JOBS) --output-on-failure --no-tests=error || failed="$$failed e2e"; \
	if [ -n "$$failed" ]; then echo "soak failed:$$failed"; exit 1; fi

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (preset asan: every program of the build), the tests whose code runs
# threads under ThreadSanitizer (preset tsan: only the programs of the test
# folders in tsan_TESTS are built, and ctest runs those folders alone). Both
# at -O1, the test programs' own code at -O0; with CI=true warnings are
# errors, as in the ci preset.
tsan_TESTS := sweepcore emulator dsp model services foundation acquisition remote widgets integration equations calwizards mainwindow
# ctest -E per sanitizer: the 64001-point throughput test outruns its deadline
# at ThreadSanitizer's speed; the engine's threads are in the other tests.
asan_EXCLUDE := ^$$
tsan_EXCLUDE := ^LargestPlan\.
# One ctest run over those folders (each test carries its folder's label),
# so both jobs stay busy to the end instead of waiting at every folder's tail.
empty :=
space := $(empty) $(empty)
tsan_LABELS := ^($(subst $(space),|,$(strip $(tsan_TESTS))))$$
# Ninja's per-folder target builds every program of a test folder (and of
# its subfolders), with what they link and depend on.
targets-of = tests/$(1)/all
# force_seq_cst_atomics: Qt's containers share their blocks between threads
# and read the reference count with relaxed order before writing a block they
# hold alone in place (Qt documents that copying them across threads is safe).
# The sanitizer cannot see the order that gives, and would report the reads
# of another thread's last copy against that write. Our own code uses relaxed
# order only for a counter and inside a lock, so this hides no ordering of ours.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=print_suppressions=0:suppressions=$(CURDIR)/cmake/lsan-suppressions.txt \
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:force_seq_cst_atomics=1:suppressions=$(CURDIR)/cmake/tsan-suppressions.txt
WERROR := $(if $(filter true,$(CI)),ON,OFF)

sanitize: asan-test tsan-test

asan-test: deps
	cmake --preset asan -DTB_WARNINGS_AS_ERRORS=$(WERROR)
	cmake --build --preset asan -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir build/asan -j $(JOBS) --output-on-failure --no-tests=error -E '$(asan_EXCLUDE)'

tsan-test: deps
	cmake --preset tsan -DTB_WARNINGS_AS_ERRORS=$(WERROR)
	cmake --build --preset tsan -j $(JOBS) --target $(sort $(foreach t,$(tsan_TESTS),$(call targets-of,$(t))))
	$(SANITIZER_ENV) ctest --test-dir build/tsan -L '$(tsan_LABELS)' -j $(JOBS) --output-on-failure --no-tests=error -E '$(tsan_EXCLUDE)'
