# The two commands of a fresh machine: `make run` and `make test`.
.PHONY: run test build

run:
	scripts/run

test:
	scripts/test

build:
	scripts/install-deps
	cmake --preset dev
	cmake --build --preset dev
