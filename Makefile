# make test / make demo work on a fresh Debian machine: they install the
# Debian packages that are missing, make .venv from Debian's python3 and
# install the package into it before running.

PYTHON_SYSTEM := /usr/bin/python3
VENV := .venv
PY := $(VENV)/bin/python
DEBS := g++ pkg-config meson ninja-build patchelf python3-dev python3-venv python3-pip \
        python3-mesonpy python3-numpy python3-pytest

.PHONY: test demo bench fuzz install deps venv clean

test: install
	$(PY) -m pytest -q tests

demo: install
	@for example in examples/[!_]*.py; do \
	    echo "== $$example"; \
	    $(PY) $$example || exit 1; \
	done

# every benchmark runs (the fuzzers are make fuzz's); the target fails at
# the end when one missed its targets or failed
bench: install
	@failed=""; for bench in bench/*.py; do \
	    case $$bench in bench/fuzz*.py) continue;; esac; \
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
PROGRESS := s/^ *\(\[[0-9]*\/[0-9]*\] \(Compiling\|Linking\|Precompiling\)\)/\1/p
install: venv
	@echo "building corvane into build/ (progress: [units done/units to build])"
	@{ $(PY) -m pip install -v --no-deps --disable-pip-version-check --no-build-isolation \
	    --config-settings=builddir=build $(if $(JOBS),--config-settings=compile-args=-j$(JOBS)) . ; \
	    echo $$? > $(VENV)/install.status; } 2>&1 | tee $(VENV)/install.log | sed -u -n '$(PROGRESS)'; \
	status=$$(cat $(VENV)/install.status); \
	if [ "$$status" != 0 ]; then \
	    if grep -q '^ *FAILED: ' $(VENV)/install.log; then sed -n '/^ *FAILED: /,$$p' $(VENV)/install.log; \
	    else cat $(VENV)/install.log; fi; \
	    exit $$status; \
	fi

venv: deps
	@test -x $(PY) || $(PYTHON_SYSTEM) -m venv --system-site-packages $(VENV)

deps:
	@missing=$$(for p in $(DEBS); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
	    echo "installing:" $$missing; \
	    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	fi

clean:
	rm -rf build $(VENV) .mesonpy-native-file.ini
