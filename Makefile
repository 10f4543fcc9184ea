# make test / make demo work on a fresh Debian machine: they install the
# Debian packages that are missing, make .venv from Debian's python3 and
# install the package into it before running.
#
# PYTHON=<interpreter> (e.g. make test PYTHON=/root/.pyenv/versions/3.13.0/bin/python3)
# builds and tests with another CPython instead, in .venv-<version> with
# build directory build-<version>. No package index is needed: that venv
# sees only the pure-Python build and test tools of Debian's packages
# (PURE_DEBS), never Debian's compiled ones (numpy is built for Debian's
# own Python), so the tests that need numpy skip there.

PYTHON_SYSTEM := /usr/bin/python3
# only a PYTHON given on make's command line counts, not one of the environment
ifneq ($(origin PYTHON),command line)
PYTHON := $(PYTHON_SYSTEM)
endif
ifeq ($(PYTHON),$(PYTHON_SYSTEM))
VENV := .venv
BUILDDIR := build
else
PYTHON_VERSION := $(shell $(PYTHON) -c 'import sys; print("%d.%d" % sys.version_info[:2])')
ifeq ($(PYTHON_VERSION),)
$(error PYTHON=$(PYTHON) does not run)
endif
VENV := .venv-$(PYTHON_VERSION)
BUILDDIR := build-$(PYTHON_VERSION)
# Debian's pytest rewrites assertions with ast classes newer Pythons deprecate
PYTEST_FLAGS := -p no:cacheprovider -W "ignore::DeprecationWarning:_pytest.assertion.rewrite"
endif
PY := $(VENV)/bin/python
DEBS := g++ pkg-config meson ninja-build patchelf python3-dev python3-venv python3-pip \
        python3-mesonpy python3-numpy python3-pytest
PURE_DEBS := python3-mesonpy python3-pyproject-metadata python3-packaging python3-pytest \
             python3-pluggy python3-iniconfig python3-attr python3-setuptools \
             python3-pkg-resources
DIST_PACKAGES := /usr/lib/python3/dist-packages

.PHONY: test demo bench fuzz install deps venv clean

test: install
	$(PY) -m pytest -q $(PYTEST_FLAGS) tests

demo: install
	@for example in examples/[!_]*.py; do \
	    echo "== $$example"; \
	    $(PY) $$example || exit 1; \
	done

# every benchmark runs (the fuzzers are make fuzz's); the target fails at
# the end when one missed its targets or failed
bench: install
	@failed=""; for bench in bench/*.py; do \
	    case $$bench in bench/fuzz*.py|bench/outputs.py) continue;; esac; \
	    echo "== $$bench"; \
	    $(PY) $$bench || failed="$$failed $$bench"; \
	done; \
	if [ -n "$$failed" ]; then echo "failed:$$failed"; exit 1; fi

# random kernels and program text; every input compiles or raises, none
# crashes the interpreter (inputs that do are saved in fuzz-crashes/); and
# random valid kernels and channel programs whose machine code and images
# keep what their source says
fuzz: install
	$(PY) bench/fuzz.py && $(PY) bench/fuzz_builder.py

# JOBS=N limits the parallel compiles (each takes about 350 MB). The build
# prints its progress as ninja's [k/n] lines; pip's own output goes to
# $(VENV)/install.log, and a failure shows it from the failed compile on.
# meson-python reconfigures a build folder, rather than set one up, while
# its native file (which names the interpreter) is unchanged: one that is
# not set up yet must not find that file.
PROGRESS := s/^ *\(\[[0-9]*\/[0-9]*\] \(Compiling\|Linking\|Precompiling\)\)/\1/p
install: venv
	@test -e $(BUILDDIR)/meson-private/coredata.dat || rm -f .mesonpy-native-file.ini
	@echo "building corvane into $(BUILDDIR)/ (progress: [units done/units to build])"
	@{ $(PY) -m pip install -v --no-deps --disable-pip-version-check --no-build-isolation \
	    --config-settings=builddir=$(BUILDDIR) $(if $(JOBS),--config-settings=compile-args=-j$(JOBS)) . ; \
	    echo $$? > $(VENV)/install.status; } 2>&1 | tee $(VENV)/install.log | sed -u -n '$(PROGRESS)'; \
	status=$$(cat $(VENV)/install.status); \
	if [ "$$status" != 0 ]; then \
	    if grep -q '^ *FAILED: ' $(VENV)/install.log; then sed -n '/^ *FAILED: /,$$p' $(VENV)/install.log; \
	    else cat $(VENV)/install.log; fi; \
	    exit $$status; \
	fi

ifeq ($(VENV),.venv)
venv: deps
	@test -x $(PY) || $(PYTHON_SYSTEM) -m venv --system-site-packages $(VENV)
else
# The pure-Python tools are linked into one folder that a .pth file puts on
# the venv's path; the packages' top-level entries come from dpkg's lists.
# Their own .pth files (setuptools' distutils, which meson's look at the
# interpreter needs from 3.12 on) go beside it, read after it.
venv: deps
	@test -x $(PY) || $(PYTHON) -m venv $(VENV)
	@pure=$(VENV)/debian-pure; mkdir -p $$pure; \
	site=$$($(PY) -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])'); \
	echo "$(CURDIR)/$$pure" > $$site/debian-pure.pth; \
	for p in $(PURE_DEBS); do \
	    for entry in $$(dpkg -L $$p | grep '^$(DIST_PACKAGES)/[^/]*$$'); do \
	        case $$entry in *.pth) ln -sfn $$entry $$site/;; *) ln -sfn $$entry $$pure/;; esac; \
	    done; \
	done
endif
NEEDED_DEBS := $(DEBS) $(if $(filter .venv,$(VENV)),,$(PURE_DEBS))

deps:
	@missing=$$(for p in $(NEEDED_DEBS); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
	    echo "installing:" $$missing; \
	    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	fi

clean:
	rm -rf build $(VENV) .mesonpy-native-file.ini build-[0-9]* .venv-[0-9]*
