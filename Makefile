# SPDX-License-Identifier: MIT
# Velmora: `make run` builds and starts it, `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps test-deps build run test clean install

all: build

deps:
	@scripts/install-deps

test-deps:
	@scripts/install-deps --test

# The program alone needs neither GoogleTest nor the test tools; every target that
# runs tests turns them on again, so a shared build folder never keeps them off.
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
CONFIGURE_TESTS = $(CONFIGURE) -DVELMORA_TESTS=ON -DVELMORA_WERROR=ON $(CMAKE_FLAGS)

build: deps
	$(CONFIGURE) -DVELMORA_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The program ends with 1 only when it found no display; then one line on what to do.
run: build
	@echo $(BUILD)/bin/velmora; $(BUILD)/bin/velmora || { code=$$?; [ $$code -ne 1 ] || \
	  echo "make run: the window needs a display: start it from a desktop session or over ssh -X, or run make serve and open the page in a browser" >&2; \
	  exit $$code; }

# The stages of `make test`, in order. Each runs even when an earlier one failed; a
# table at the end says which passed, and any failure makes the exit status 1.
TEST_STAGES = test-ctest test-fuzz test-sanitize test-valgrind test-soak test-web test-windows

test: test-deps
	@results=""; failed=0; \
	for stage in $(TEST_STAGES); do \
	  echo "=== make test: $$stage"; start=$$(date +%s); \
	  if $(MAKE) --no-print-directory -f $(firstword $(MAKEFILE_LIST)) $$stage; then result=passed; else result=FAILED; failed=$$((failed + 1)); fi; \
	  results="$$results$$(printf '| %-13s | %-6s | %4s s |' $$stage $$result $$(( $$(date +%s) - start )))\n"; \
	done; \
	echo; echo "make test: $(words $(TEST_STAGES)) stages, $$failed failed"; \
	echo "| stage         | result | time   |"; echo "|---------------|--------|--------|"; \
	printf "$$results"; [ $$failed -eq 0 ]

# The unit and whole-program tests and the real program's suites (ctest).
.PHONY: test-ctest
test-ctest: test-deps
	$(CONFIGURE_TESTS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# Everyday work: builds and runs the unit and whole-program tests only (seconds).
.PHONY: check
check: test-deps
	$(CONFIGURE_TESTS)
	cmake --build $(BUILD) -j $(JOBS) --target velmora_tests
	$(BUILD)/bin/velmora_tests --gtest_brief=1

install: build
	cmake --install $(BUILD) --prefix $(or $(PREFIX),$(HOME)/.local)

clean:
	rm -rf $(BUILD)

# --- Desktop install: Debian package, its test, README pictures ---
.PHONY: package test-package media
MEDIA = $(BUILD)/media
PACKAGE_BUILD ?= build-package

# A build of its own with Debian's hardening flags; the same commit gives the same
# bytes (time stamps from the last commit).
package: deps
	packaging/build-deb . $(PACKAGE_BUILD)

# The package tests alone (`make test` runs them too): two builds compared byte for
# byte, lintian, and as root a real install with dpkg.
test-package: test-deps
	$(CONFIGURE_TESTS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -R '^package\.'

# The README's screenshot and animation, from frames of the headless backend.
media: build
	rm -rf $(MEDIA)
	$(BUILD)/bin/velmora_capture $(MEDIA)/screenshot 9 'rdff+'
	$(BUILD)/bin/velmora_capture $(MEDIA)/star 40 'rrdff+'
	python3 tools/capture/make_media.py png $(MEDIA)/screenshot/frame-0008.ppm docs/screenshot.png
	python3 tools/capture/make_media.py gif 10 docs/star.gif $(MEDIA)/star/frame-*.ppm

# --- Fuzzing: libFuzzer targets in fuzz/, built with clang in their own folder ---
.PHONY: fuzz-build fuzz test-fuzz
FUZZ_BUILD ?= build-fuzz

fuzz-build: test-deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON -DVELMORA_SDL=OFF -DVELMORA_TESTS=OFF \
	  -DVELMORA_WERROR=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target velmora_fuzzers

# `make fuzz SECONDS=600`: all of them at once; what they find accumulates in corpus-work.
fuzz: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) $(or $(SECONDS),60) $(FUZZ_BUILD)/corpus-work $(FUZZ_FLAGS)

# About 20 seconds, from the committed seeds only; any crash, leak or report fails.
test-fuzz: fuzz-build
	rm -rf $(FUZZ_BUILD)/test-work
	fuzz/run.sh $(FUZZ_BUILD) 20 $(FUZZ_BUILD)/test-work

# Benchmarks in a Release build of their own; prints one table (not part of `make test`).
.PHONY: bench
BENCH_BUILD ?= build-bench
# The page is measured from the web build (make web) with the browser tests' Playwright.
bench: test-deps
	@$(MAKE) --no-print-directory web
	@$(MAKE) --no-print-directory tests/web/node_modules/.package-lock.json
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target velmora_bench velmora
	@$(MAKE) --no-print-directory windows
	python3 bench/run.py $(BENCH_BUILD) --web $(WEB_SITE) --windows $(WINDOWS_BUILD)

# --- Robustness: the whole suite under sanitizers, the headless run under valgrind, soak ---
.PHONY: test-sanitize test-valgrind soak soak-build test-soak
SANITIZE_BUILD ?= build-sanitize
SANITIZE = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
# Instrumented code starts about three times slower: the real-program tests' hang
# deadline (10 s) grows with it.
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/robust/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 VELMORA_HANG_SECONDS=30
VALGRIND = valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite,indirect,possible \
  --show-leak-kinds=definite,indirect,possible --track-origins=yes --error-exitcode=1

# Every ctest test, unit and real-program, in a build with ASan and UBSan.
test-sanitize: test-deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=ON -DVELMORA_WERROR=ON \
	  -DCMAKE_C_FLAGS="$(SANITIZE)" -DCMAKE_CXX_FLAGS="$(SANITIZE)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)" $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS)

soak-build: test-deps
	$(CONFIGURE_TESTS)
	cmake --build $(BUILD) -j $(JOBS) --target velmora_soak

# 1,000 headless frames of random keys under memcheck: any leak or bad access fails.
test-valgrind: soak-build
	$(VALGRIND) $(BUILD)/tests/velmora_soak 1000 1

# `make soak FRAMES=... SEED=...`: ten million frames unless told otherwise.
soak: soak-build
	$(BUILD)/tests/velmora_soak $(or $(FRAMES),10000000) $(or $(SEED),1)

# The one-million-frame soak that `make test` runs.
test-soak: soak-build
	$(BUILD)/tests/velmora_soak 1000000 1

# --- In the browser: the web build (Emscripten) in build-web, served on 127.0.0.1 ---
# `make web` ends with the sizes of what the page loads; docs/web.md quotes that line.
# The page's files, and nothing else, are in build-web/site: the folder to publish.
.PHONY: web serve test-web
WEB_BUILD ?= build-web
WEB_SITE = $(WEB_BUILD)/site
WEB_HOST ?= 127.0.0.1
WEB_PORT ?= 8000
WEB_WERROR ?= OFF
# Debian's emscripten finds its JavaScript parser only through NODE_PATH.
WEB_ENV = NODE_PATH=/usr/share/nodejs

# npm folders: the JavaScript minifier of the build, Playwright for the test.
tools/web/node_modules/.package-lock.json: tools/web/package-lock.json tools/web/package.json
	cd tools/web && npm ci --no-audit --no-fund
tests/web/node_modules/.package-lock.json: tests/web/package-lock.json tests/web/package.json
	cd tests/web && npm ci --no-audit --no-fund

web:
	@scripts/install-deps --web
	@$(MAKE) --no-print-directory tools/web/node_modules/.package-lock.json
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=MinSizeRel \
	  -DVELMORA_SDL=OFF -DVELMORA_TESTS=OFF -DVELMORA_WERROR=$(WEB_WERROR)
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS) --target velmora_page
	@size() { wc -c < $(WEB_SITE)/$$1; }; \
	  js=$$(size velmora.js); wasm=$$(size velmora.wasm); data=$$(size velmora.data); \
	  page=$$(size index.html); app=$$(size app.js); sw=$$(size service-worker.js); \
	  manifest=$$(size manifest.webmanifest); icons=0; \
	  for f in icon-192.png icon-512.png icon-maskable.png apple-touch-icon.png; do icons=$$((icons + $$(size $$f))); done; \
	  echo "velmora.js + velmora.wasm: $$((js + wasm)) bytes ($$js + $$wasm); velmora.data: $$data bytes" \
	  | sed -e ':a' -e 's/\B[0-9]\{3\}\>/,&/' -e 'ta'; \
	  echo "index.html + app.js + service-worker.js + manifest.webmanifest: $$((page + app + sw + manifest)) bytes ($$page + $$app + $$sw + $$manifest); icons: $$icons bytes" \
	  | sed -e ':a' -e 's/\B[0-9]\{3\}\>/,&/' -e 'ta'

# `make serve WEB_PORT=8080` for another port, `make serve WEB_HOST=0.0.0.0` to reach
# it from a phone on the same network (tools/serve.py prints its address and QR code).
serve: web
	@python3 tools/serve.py '$(WEB_SITE)' '$(WEB_HOST)' '$(WEB_PORT)'

# Lighthouse's mobile audit of the page on the system's Chromium: an outside judge,
# not part of `make test` (its npm packages follow tags the registry moves, so it is
# installed afresh rather than from a lock).
.PHONY: lighthouse
lighthouse: web
	cd tools/lighthouse && npm install --no-audit --no-fund --no-save --no-package-lock
	node tools/lighthouse/run.mjs '$(WEB_SITE)'

# What the page tests need: the page with warnings as errors, Playwright, and the
# native capture tool whose frames the page's must match.
.PHONY: web-test-build
web-test-build: test-deps
	@$(MAKE) --no-print-directory web WEB_WERROR=ON
	@$(MAKE) --no-print-directory tests/web/node_modules/.package-lock.json
	$(CONFIGURE_TESTS)
	cmake --build $(BUILD) -j $(JOBS) --target velmora_capture
WEB_TEST = cd tests/web && VELMORA_WEB_DIR=$(abspath $(WEB_SITE)) \
  VELMORA_CAPTURE=$(abspath $(BUILD))/bin/velmora_capture node --test

# The page in Debian's Chromium, its frames against the native program's, and the
# page's key reading in Node: every tests/web/*.test.mjs.
test-web: web-test-build
	$(WEB_TEST) *.test.mjs

# The picture of the page on a phone in docs/web.md: the touch test's own screenshot.
.PHONY: web-media
web-media: web-test-build
	$(WEB_TEST) touch.test.mjs
	cp $(WEB_BUILD)/phone.png docs/phone.png

# --- Windows: cross-built with MinGW-w64 in build-windows, tested under Wine ---
.PHONY: windows test-windows
WINDOWS_BUILD ?= build-windows
# CMake reads a toolchain file on the first configure only and warns when it is given
# again, so an existing build folder keeps the one in its cache.
WINDOWS_TOOLCHAIN = $(if $(wildcard $(WINDOWS_BUILD)/CMakeCache.txt),,-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)

# Writes build-windows/velmora-VERSION-windows-x86_64.zip (and velmora_tests.exe).
windows:
	@scripts/install-deps --windows
	cmake -S . -B $(WINDOWS_BUILD) $(WINDOWS_TOOLCHAIN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR=ON
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The unit tests and the zip's program under Wine, in a fresh prefix; the Linux
# capture tool gives the frames the Windows window must match pixel for pixel.
.PHONY: windows-test-build
windows-test-build: test-deps
	$(CONFIGURE_TESTS)
	cmake --build $(BUILD) -j $(JOBS) --target velmora_capture
	@$(MAKE) --no-print-directory windows
	cmake -S . -B $(WINDOWS_BUILD) -DVELMORA_LINUX_CAPTURE=$(abspath $(BUILD))/bin/velmora_capture

test-windows: windows-test-build
	cd $(WINDOWS_BUILD) && ctest --output-on-failure

# --- The source tarball: the tracked files of the last commit ---
.PHONY: dist
VERSION := $(shell sed -n 's/^project.Velmora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
DIST_DIR ?= build-dist
DIST_NAME = velmora-$(VERSION)

# Without git history the package build reads its time stamp from source-date-epoch.
dist:
	@mkdir -p $(DIST_DIR)
	git archive --format=tar --prefix=$(DIST_NAME)/ \
	  --add-virtual-file=$(DIST_NAME)/source-date-epoch:"$$(git log -1 --format=%ct)" HEAD \
	  | gzip -9n > $(DIST_DIR)/$(DIST_NAME).tar.gz.part
	mv $(DIST_DIR)/$(DIST_NAME).tar.gz.part $(DIST_DIR)/$(DIST_NAME).tar.gz
	@echo "$(DIST_DIR)/$(DIST_NAME).tar.gz: $$(wc -c < $(DIST_DIR)/$(DIST_NAME).tar.gz) bytes"

# --- A brand-new machine: both README commands on fresh Debian 12 and 13 trees, as
# root and as a user with sudo, entered as a real root, as a plain chroot and as root
# without CAP_SYS_ADMIN (tests/fresh/run.sh). Needs root; not part of `make test`.
.PHONY: test-fresh
test-fresh:
	@scripts/install-deps --fresh
	tests/fresh/run.sh

# --- Flake hunt: `make test-repeat SUITE=web N=50 PARALLEL=4` builds once, then runs
# N copies of one suite, PARALLEL at a time, each with its own temporary folder, Wine
# prefix, ports and X displays, and prints the failures per test. SUITE is web,
# windows, or a ctest group of the build (e2e, robust, package, build); TESTS narrows
# it (web: test files; else a ctest -R pattern); COPY_JOBS is each copy's ctest -j.
.PHONY: test-repeat
SUITE ?= web
N ?= 50
PARALLEL ?= 4
COPY_JOBS ?= 1
TESTS ?=
test-repeat: test-deps
	@case "$(SUITE)" in \
	  web) $(MAKE) --no-print-directory web-test-build ;; \
	  windows) $(MAKE) --no-print-directory windows-test-build ;; \
	  *) $(CONFIGURE_TESTS) && cmake --build $(BUILD) -j $(JOBS) ;; \
	esac
	python3 tools/test_repeat.py --suite $(SUITE) --runs $(N) --parallel $(PARALLEL) --jobs $(COPY_JOBS) \
	  --files "$(TESTS)" --build $(BUILD) --web-site $(WEB_SITE) --windows-build $(WINDOWS_BUILD)
