# The engine alone (Release, no tests, no tools) through CMake, in the form
# distributed engine-testing frameworks build every engine they test:
#   make [build] [EXE=path] [CXX=compiler]
# The binary is copied to EXE (default ./velmoran). Parallel with make -jN.

EXE ?= velmoran
BUILD_DIR := build-make-$(notdir $(CXX))

.PHONY: build
build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$(CXX) \
	  -DBUILD_TESTING=OFF -DVELMORAN_TOOLS=OFF
	+cmake --build $(BUILD_DIR) --target velmoran
	cp $(BUILD_DIR)/velmoran $(EXE)
