# Entry points: `make test` (install missing Debian packages, configure, build, run ctest).
SHELL := /bin/bash
ifeq ($(CI),true)
PRESET ?= ci
else
PRESET ?= default
endif
JOBS ?= $(shell nproc)
PACKAGES := $(shell sed -e 's/\#.*//' -e '/^[[:space:]]*$$/d' scripts/debian-packages.txt)

.PHONY: deps configure build test

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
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

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)
