/*
 * Fills the datagen settings from the command line and checks that they make a usable run. Each
 * option is bound to the field it writes, with its permitted range, and the checks that involve
 * several options follow once all are parsed.
 */
#include "settings.h"

#include "arguments.h"

const char* const DatagenUsage =
    "usage: datagen --out DIR (--hours H | --games N) [--workers N] [--nodes N] [--seed N]\n"
    "               [--plies N] [--balance CP] [--openings FILE] [--skip-plies N] [--ply-cap N]\n"
    "               [--hash MB] [--progress SECONDS] [--syzygy PATH] [--chess960 SHARE]\n"
    "               [--records 0|1]\n";

// The error string doubles as the success flag, so it must be empty on entry.
bool parseDatagenArguments(int argc, char** argv, DatagenSettings* s, std::string* error) {
  // Below 2^53, so whole numbers up to this bound are exact as doubles.
  constexpr double Big = 1e15;
  std::string openings;
  const std::vector<ToolOption> options = {
      textOption("--out", &s->outDir),
      textOption("--openings", &openings),
      textOption("--syzygy", &s->syzygyPath),
      numberOption("--workers", 1, 256, &s->workers),
      numberOption("--seed", 0, Big, &s->seed),
      numberOption("--hours", 0, 1e6, &s->hours),
      numberOption("--games", 0, Big, &s->games),
      numberOption("--hash", 1, 65536, &s->hashMB),
      numberOption("--progress", 0.1, 1e6, &s->progressSeconds),
      numberOption("--nodes", 1, Big, &s->game.nodes),
      numberOption("--skip-plies", 0, 1e6, &s->game.skipPlies),
      numberOption("--ply-cap", 1, 1e6, &s->game.plyCap),
      numberOption("--plies", 0, 1000, &s->opening.randomPlies),
      numberOption("--balance", 0, 1e5, &s->opening.balance),
      numberOption("--chess960", 0, 1, &s->opening.chess960Share),
      switchOption("--records", &s->records),
  };
  if (!parseToolArguments(argc, argv, options, error)) return false;
  // --nodes governs the balance search too. The copy has to follow parsing, or it would take the
  // default.
  s->opening.nodes = s->game.nodes;
  // An explicit 0 for --hours or --games counts as not given. The result of readOpenings can be
  // ignored because each of its failures sets the message.
  if (s->outDir.empty()) *error = "--out is required";
  else if (s->hours == 0 && s->games == 0) *error = "give --hours or --games";
  else if (!openings.empty()) readOpenings(openings.c_str(), &s->opening.lines, error);
  return error->empty();
}
