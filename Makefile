# The engine alone (Release, no tests, no tools) through CMake, in the form
# distributed engine-testing frameworks build every engine they test:
#   make [build] [EXE=path] [CXX=compiler] [EVAL=nnue|classic] [EVALFILE=network]
# The binary is copied to EXE (default ./velmoran). The default, EVAL=nnue, builds the
# network flavour with EVALFILE (default networks/default.nnue) compiled in; EVAL=classic
# the hand-written evaluation. Parallel with make -jN.

EXE ?= velmoran
EVAL ?= nnue
EVALFILE ?= networks/default.nnue
BUILD_DIR := build-make-$(notdir $(CXX))-$(EVAL)

.PHONY: build
build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$(CXX) \
	  -DBUILD_TESTING=OFF -DVELMORAN_TOOLS=OFF -DVELMORAN_EVAL=$(EVAL) -DVELMORAN_EVALFILE=$(abspath $(EVALFILE))
	+cmake --build $(BUILD_DIR) --target velmoran
	cp $(BUILD_DIR)/velmoran $(EXE)
