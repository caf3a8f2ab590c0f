// Files for whole matches in the tests: a scratch directory for the openings
// and the PGN, and reading them back.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

// A scratch directory removed with its files at the end of the test.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    char name[] = "/tmp/velmoran-match-XXXXXX";
    path = mkdtemp(name);
  }
  ~ScratchDir() {
    for (const char* f : {"/openings.epd", "/games.pgn"}) std::remove((path + f).c_str());
    rmdir(path.c_str());
  }
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline int countOf(const std::string& text, const std::string& word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
  return n;
}
