#include "settings.h"

#include <cstdlib>
#include <cstring>

const char* const DatagenUsage =
    "usage: datagen --out DIR (--hours H | --games N) [--workers N] [--nodes N] [--seed N]\n"
    "               [--plies N] [--balance CP] [--openings FILE] [--skip-plies N] [--ply-cap N]\n"
    "               [--hash MB] [--progress SECONDS] [--syzygy PATH] [--chess960 SHARE]\n"
    "               [--records 0|1]\n";

namespace {

bool readNumber(const char* text, double min, double max, double* value) {
  char* end = nullptr;
  *value = std::strtod(text, &end);
  return end != text && *end == '\0' && *value >= min && *value <= max;
}

template <typename T>
bool readInto(const char* text, double min, double max, T* target) {
  double value;
  if (!readNumber(text, min, max, &value)) return false;
  *target = static_cast<T>(value);
  return true;
}

}  // namespace

bool parseDatagenArguments(int argc, char** argv, DatagenSettings* s, std::string* error) {
  constexpr double Big = 1e15;
  error->clear();
  std::string openings;
  for (int i = 1; i < argc; i++) {
    const char* name = argv[i];
    if (i + 1 >= argc) {
      *error = std::string("missing value after ") + name;
      return false;
    }
    const char* value = argv[++i];
    bool ok = true;
    if (!std::strcmp(name, "--out")) s->outDir = value;
    else if (!std::strcmp(name, "--openings")) openings = value;
    else if (!std::strcmp(name, "--syzygy")) s->syzygyPath = value;
    else if (!std::strcmp(name, "--workers")) ok = readInto(value, 1, 256, &s->workers);
    else if (!std::strcmp(name, "--seed")) ok = readInto(value, 0, Big, &s->seed);
    else if (!std::strcmp(name, "--hours")) ok = readInto(value, 0, 1e6, &s->hours);
    else if (!std::strcmp(name, "--games")) ok = readInto(value, 0, Big, &s->games);
    else if (!std::strcmp(name, "--hash")) ok = readInto(value, 1, 65536, &s->hashMB);
    else if (!std::strcmp(name, "--progress")) ok = readInto(value, 0.1, 1e6, &s->progressSeconds);
    else if (!std::strcmp(name, "--nodes")) ok = readInto(value, 1, Big, &s->game.nodes);
    else if (!std::strcmp(name, "--skip-plies")) ok = readInto(value, 0, 1e6, &s->game.skipPlies);
    else if (!std::strcmp(name, "--ply-cap")) ok = readInto(value, 1, 1e6, &s->game.plyCap);
    else if (!std::strcmp(name, "--plies")) ok = readInto(value, 0, 1000, &s->opening.randomPlies);
    else if (!std::strcmp(name, "--balance")) ok = readInto(value, 0, 1e5, &s->opening.balance);
    else if (!std::strcmp(name, "--chess960")) ok = readInto(value, 0, 1, &s->opening.chess960Share);
    else if (!std::strcmp(name, "--records")) ok = readInto(value, 0, 1, &s->records);
    else {
      *error = std::string("unknown option ") + name;
      return false;
    }
    if (!ok) {
      *error = std::string("bad value for ") + name + ": " + value;
      return false;
    }
  }
  s->opening.nodes = s->game.nodes;
  if (s->outDir.empty()) *error = "--out is required";
  else if (s->hours == 0 && s->games == 0) *error = "give --hours or --games";
  else if (!openings.empty()) readOpenings(openings.c_str(), &s->opening.lines, error);
  return error->empty();
}
