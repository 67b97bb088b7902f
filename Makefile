# The two set-up commands: `make run` and `make test`. Both install missing packages first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= 2
# Tests mostly wait on their servers, so twice as many run at once as there are build jobs.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))

.PHONY: all deps configure build run test demo bench tsan sanitize fuzz screenshots package stress clean

all: build

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The desktop program; without a display it says what to use instead.
run: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		echo "make run: no display here (DISPLAY and WAYLAND_DISPLAY are unset); try 'make demo', or $(BUILD_DIR)/src/app/postlift-cli --help"; \
	else $(BUILD_DIR)/src/app/postlift; fi

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS) $(CTEST_ARGS)

# A throwaway Dovecot, sample mail, and postlift-cli configuring and uploading against it.
demo: build
	bash scripts/demo $(BUILD_DIR)/src/app/postlift-cli

bench: build
	scripts/install-deps bench
	@if [ -d $(BUILD_DIR)/bench ]; then for b in $(BUILD_DIR)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; \
	else echo "no benchmarks yet"; fi

# ThreadSanitizer over the engine's threads, by hand and not in CI: a Debug build of its own (the thread-affinity
# assertions are on there) running the tests that drive workers side by side, stop them and destroy the engine.
# GLib's slice allocator is not instrumented: plain malloc keeps its recycling from showing as races.
TSAN_DIR ?= build-tsan
TSAN_TESTS ?= WorkerThreads|ThrottledAction|EngineObject|EngineConcurrency|ImapUpload|ResumeIntegrity|ReadingMail|FtpListing|FtpToImap|ContactDirectory|SilentDirectory|ThrottledUpload|SeveralConnections|PipelinedUpload
tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPOSTLIFT_SANITIZE=thread
	cmake --build $(TSAN_DIR) -j $(JOBS) --target engine_test engine_integration_test
	cd $(TSAN_DIR) && G_SLICE=always-malloc TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/tsan.supp" \
		ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

# The unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, in a Debug build of their own (CI runs it
# after `make test`). GLib keeps its one-time allocations to the end, which LeakSanitizer would call leaks.
SANITIZE_DIR ?= build-sanitize
SANITIZE_TARGETS ?= common_test platform_test crypto_test net_test mail_test auth_test engine_test
sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPOSTLIFT_SANITIZE=address,undefined \
		-DPOSTLIFT_WERROR=ON
	cmake --build $(SANITIZE_DIR) -j $(JOBS) --target $(SANITIZE_TARGETS)
	cd $(SANITIZE_DIR) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) -L unit

# libFuzzer over every parser of outside input, by hand and not in CI: a clang build of its own with the coverage
# instrumentation and the sanitizers, each target (or those in FUZZ_TARGETS) run for FUZZ_SECONDS from its seeds in
# tests/fuzz/corpus, one after another. A crash's input is kept in $(FUZZ_DIR)/crashes/<target>/; once the fault is
# fixed it goes into tests/fuzz/regressions/<target>/, which `make test` replays together with the seeds.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
fuzz:
	bash scripts/install-deps fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOSTLIFT_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	bash scripts/fuzz $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Pictures of the windows after an upload against a throwaway Dovecot, of every tab of the settings, of the filter
# and FTP dialogs, on a virtual X display.
SHOT_ENV = POSTLIFT_SCREENSHOT_DIR=$(CURDIR)/docs/screenshots QT_QPA_PLATFORM=xcb
SHOT_DISPLAY = xvfb-run -a -s "-screen 0 1280x800x24"
screenshots: build
	mkdir -p docs/screenshots
	$(SHOT_ENV) $(SHOT_DISPLAY) $(BUILD_DIR)/tests/ui/ui_integration_test \
		--gtest_filter='DesktopUpload.ListThenUploadEveryRowToTheServer:FtpConnectDialog.*:*FtpBrowser.BlankStart*'
	$(SHOT_ENV) $(SHOT_DISPLAY) $(BUILD_DIR)/tests/ui/ui_test \
		--gtest_filter='SetupForm.Screenshots:FilterDialogs.RowsShowNameMailTypeAndADisabledState:FilterDialogs.EditorOkAndEnabledRules:ListForm.AnEnglishLocaleGetsTheEnglishUserInterface'

# The fault harness at length, by hand and not in CI: STRESS_TRIALS trials (100 of each of the six fault kinds by default);
# `make test` runs a short version of 10.
STRESS_TRIALS ?= 600
# A new random schedule each run, printed so that a failing one can be replayed with POSTLIFT_TEST_SEED.
stress: build
	@schedule=$${POSTLIFT_TEST_SEED:-$$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}; echo "stress: POSTLIFT_TEST_SEED=$$schedule"; \
	POSTLIFT_TEST_SEED=$$schedule POSTLIFT_STRESS_TRIALS=$(STRESS_TRIALS) $(BUILD_DIR)/tests/stress/stress_test

# A .deb of the programs, checked as Debian would (scripts/check-package: lintian, the validators, an install into
# a throwaway root and its purge).
package: build
	scripts/install-deps package
	cd $(BUILD_DIR) && cpack -G DEB
	@deb=$$(realpath "$$(ls -t $(BUILD_DIR)/postlift_*.deb | head -n 1)"); \
	scripts/check-package "$$deb" && \
	echo "package: $$deb" && echo "Depends: $$(dpkg-deb -f "$$deb" Depends)"

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR)
