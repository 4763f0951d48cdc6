# make run   builds Hushgate and starts it on the current desktop
# make test  builds everything and runs every test
# make soak  runs the endurance suite at full length (about an hour)
# make bench builds the program, its floor and its peers, and prints their figures side by side
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -G Ninja

.PHONY: run test soak bench deps deps-test format-check build build-asan build-tsan unit integration e2e shells screenshot package package-test deps-package pot clean

run: deps
	cmake -S . -B build/plain $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUSHGATE_QT=ON
	cmake --build build/plain -j $(JOBS) --target hushgate
	./build/plain/hushgate

test: deps-test format-check build build-asan build-tsan
	ctest --test-dir build/plain -L unit --output-on-failure
	ctest --test-dir build/asan --output-on-failure
	ctest --test-dir build/tsan --output-on-failure
	ctest --test-dir build/plain -L integration --output-on-failure -j 4
	ctest --test-dir build/plain -L e2e --output-on-failure
	ctest --test-dir build/plain -L bench --output-on-failure

# Figures only, never pass/fail; the JSON lands in build/plain/bench/.
bench:
	@scripts/install-deps.sh bench
	cmake -S . -B build/plain $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUSHGATE_QT=ON
	cmake --build build/plain -j $(JOBS) --target hushgate floor_watcher minimal_tray paced_unmutes soak_audible_recorder
	PYTHONPATH=$(CURDIR)/tests /usr/bin/python3 bench/side_by_side.py --build build/plain
	PYTHONPATH=$(CURDIR)/tests /usr/bin/python3 bench/control_flood.py --binary build/plain/hushgate --json build/plain/bench/control_flood.json

deps:
	@scripts/install-deps.sh run

deps-test:
	@scripts/install-deps.sh test

# Every tracked C++ file as the repository's .clang-format lays it out.
format-check:
	scripts/check-format.sh

build:
	cmake -S . -B build/plain $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUSHGATE_QT=ON
	cmake --build build/plain -j $(JOBS)

# The logic and the audio backend under AddressSanitizer and UndefinedBehaviorSanitizer.
build-asan:
	cmake -S . -B build/asan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DHUSHGATE_QT=OFF \
	  -DHUSHGATE_SANITIZE=address,undefined
	cmake --build build/asan -j $(JOBS)

# The threaded parts (the simulated audio thread, the pulse thread) under ThreadSanitizer.
build-tsan:
	cmake -S . -B build/tsan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DHUSHGATE_QT=OFF \
	  -DHUSHGATE_SANITIZE=thread
	cmake --build build/tsan -j $(JOBS)

unit: build
	ctest --test-dir build/plain -L unit --output-on-failure

integration: build
	ctest --test-dir build/plain -L integration --output-on-failure

e2e: build
	ctest --test-dir build/plain -L e2e --output-on-failure

# Only the end-to-end suites in real GNOME Shell and Plasma sessions (part of e2e).
shells: deps-test build
	ctest --test-dir build/plain -L shells --output-on-failure

# The endurance scenarios at their full counts, on PulseAudio and PipeWire.
soak: deps-test build
	PYTHONPATH=$(CURDIR)/tests HUSHGATE_BINARY=$(CURDIR)/build/plain/hushgate HUSHGATE_SOAK_HELPERS=$(CURDIR)/build/plain/tests/pulse_clients \
	  /usr/bin/python3 tests/soak/soak.py --long

# The Debian package, built with Debian's hardening flags in a tree of its own.
package: deps-package
	cmake -S . -B build/package $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=None -DHUSHGATE_QT=ON -DHUSHGATE_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_FLAGS="$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)"
	cmake --build build/package -j $(JOBS)
	cd build/package && cpack
	scripts/validate-package.sh build/package

# The package installed, run and removed in a fresh Debian 12 folder.
package-test: package
	scripts/package-test.sh build/package/hushgate_*.deb

# The catalogs' template made again from the sources, and every catalog merged with it.
pot:
	/usr/bin/python3 scripts/catalogs.py update

deps-package:
	@scripts/install-deps.sh package

screenshot: deps-test build
	scripts/menu-screenshot.sh menu.png build/plain/hushgate

clean:
	rm -rf build
