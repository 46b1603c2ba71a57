# Two commands matter on a fresh machine: `make run` and `make test`.
# Both install what is missing first; `make build` itself never needs the network.

BUILD      ?= build
ASAN_BUILD ?= build-asan
CMAKE_ARGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUN_WERROR=ON
JOBS       ?= $(shell nproc)
# Integration tests mostly wait on the window; each has a desktop of its own,
# so two run side by side even on two cores.
INTEGRATION_JOBS ?= 2

PREFIX     ?= /usr/local

.PHONY: install all deps page configure program build build-asan run test test-native test-asan test-page test-e2e test-integration test-double bench clean

all: build

deps:
	@./scripts/install-deps

# The page is built again only when one of its shipped sources or its locked
# packages changed; the build type-checks what ships (the tests are
# type-checked by `make test`). Folders are listed too: adding or removing a
# file changes its folder's time.
PAGE_DIST   = frontend/dist/index.html
PAGE_INPUTS = $(shell find frontend/core frontend/ui frontend/styles frontend/assets frontend/build \
                frontend/index.html frontend/package.json frontend/package-lock.json frontend/tsconfig.json \
                frontend/tsconfig.app.json -not -name '*.test.ts' -not -name '*.test.tsx' 2>/dev/null) \
              frontend/vite.config.ts

page: $(PAGE_DIST)

# A page that fails its type check is not kept, so the next build checks it again.
$(PAGE_DIST): $(PAGE_INPUTS)
	@cd frontend && npm run --silent build || { rm -f dist/index.html; exit 1; }

# CMake is run by hand only for a new build folder or other arguments; after
# that the build itself notices a changed CMakeLists.txt.
define configure
	@if [ ! -f $(1)/CMakeCache.txt ] || [ "$$(cat $(1)/.configured-with 2>/dev/null)" != '$(2)' ]; then \
	  cmake -S . -B $(1) $(2) >/dev/null && printf '%s' '$(2)' > $(1)/.configured-with; fi
endef

configure:
	$(call configure,$(BUILD),$(CMAKE_ARGS))

# What `make run` and `make install` need: the page and the program, nothing else.
program: page configure
	@cmake --build $(BUILD) -j $(JOBS) --target zun-desktop

# Everything: the program, every test program, tool and benchmark.
build: page configure
	@cmake --build $(BUILD) -j $(JOBS)

build-asan:
	$(call configure,$(ASAN_BUILD),$(CMAKE_ARGS) -DZUN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DZUN_PAGE_DIST=/nonexistent)
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target zun_native_tests

run: deps
	@$(MAKE) --no-print-directory program
	@./$(BUILD)/zun-desktop

test: deps
	@$(MAKE) --no-print-directory build build-asan
	@$(MAKE) --no-print-directory -k test-native test-asan test-page test-double test-e2e test-integration

test-native:
	@echo "== native unit tests"
	@cd $(BUILD) && ctest -L native -j $(JOBS) --output-on-failure

# The leak checker misreads the thread-local storage of modules GLib loads at
# run time (its TLS backend, for the update check) and crashes at exit; with
# the lookup of that storage left alone it scans everything else as before.
test-asan:
	@echo "== native unit tests (address + undefined sanitizers)"
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 ctest -L native -j $(JOBS) --output-on-failure

test-page:
	@echo "== page type check, tests included"
	@cd frontend && npm run --silent typecheck
	@echo "== page imports: no circles, no test support in what ships"
	@cd frontend && npm run --silent imports
	@echo "== page unit tests"
	@# Its own default leaves a core unused, half the machine on two cores.
	@cd frontend && npx vitest run --passWithNoTests --maxWorkers=$(JOBS)

test-double:
	@echo "== agent double"
	@cd tools/agent-double && node --test test/*.test.js

test-e2e:
	@echo "== end-to-end page tests"
	@cd frontend && npx playwright test

test-integration:
	@echo "== integration tests of the program"
	@cd $(BUILD) && ctest -L integration -j $(INTEGRATION_JOBS) --output-on-failure

# The program, its icon, the desktop entry that makes it the handler of zun:
# links and the description software centres list, both named by the
# program's identifier. The build keeps debug information; the installed
# program goes without it.
APP_ID = com.brivalo.desktop

install: program
	@install -Dm755 -s $(BUILD)/zun-desktop $(DESTDIR)$(PREFIX)/bin/zun-desktop
	@install -Dm644 packaging/$(APP_ID).desktop $(DESTDIR)$(PREFIX)/share/applications/$(APP_ID).desktop
	@install -Dm644 packaging/$(APP_ID).metainfo.xml $(DESTDIR)$(PREFIX)/share/metainfo/$(APP_ID).metainfo.xml
	@# An older install's entry under another name would claim zun: links too.
	@rm -f $(DESTDIR)$(PREFIX)/share/applications/zun-desktop.desktop
	@install -Dm644 config/icons/32x32.png $(DESTDIR)$(PREFIX)/share/icons/hicolor/32x32/apps/zun-desktop.png
	@install -Dm644 config/icons/48x48.png $(DESTDIR)$(PREFIX)/share/icons/hicolor/48x48/apps/zun-desktop.png
	@install -Dm644 config/icons/128x128.png $(DESTDIR)$(PREFIX)/share/icons/hicolor/128x128/apps/zun-desktop.png
	@install -Dm644 config/icons/128x128@2x.png $(DESTDIR)$(PREFIX)/share/icons/hicolor/256x256/apps/zun-desktop.png
	@if [ -z "$(DESTDIR)" ] && command -v update-desktop-database >/dev/null; then \
	  update-desktop-database -q $(PREFIX)/share/applications || true; fi

bench: deps
	@$(MAKE) --no-print-directory build
	@./scripts/bench

clean:
	@rm -rf $(BUILD) $(ASAN_BUILD) frontend/dist
