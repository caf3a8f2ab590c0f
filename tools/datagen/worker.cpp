/*
 * Plays one worker's share of the games and keeps a data file and a small state file in step. The
 * state records how many bytes of data belong to complete games, so a restart trims the data to
 * that size and goes on with the next game number. This rests on the order of writes: data first,
 * then state.
 */
#include "worker.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

std::string workerPath(const std::string& dir, int worker, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "worker-%02d.%s", worker, extension);
  return (std::filesystem::path(dir) / name).string();
}

// Drops whatever follows the last complete game (a game cut by a kill mid-write).
bool cutToLastGame(const std::string& path, uint64_t bytes) {
  std::error_code error;
  if (!std::filesystem::exists(path)) return bytes == 0;
  std::filesystem::resize_file(path, bytes, error);
  return !error;
}

}  // namespace

std::string workerDataPath(const std::string& dir, int worker, bool records) {
  return workerPath(dir, worker, records ? "bin" : "txt");
}
std::string workerStatePath(const std::string& dir, int worker) { return workerPath(dir, worker, "state"); }

// Reading stops at the first pair that does not parse; unknown keys are ignored and absent ones
// stay zero.
WorkerState readWorkerState(const std::string& path) {
  WorkerState state;
  std::ifstream in(path);
  std::string key;
  uint64_t value;
  while (in >> key >> value) {
    if (key == "games") state.games = value;
    else if (key == "positions") state.positions = value;
    else if (key == "bytes") state.bytes = value;
    else if (key == "white") state.whiteWins = value;
    else if (key == "draws") state.draws = value;
    else if (key == "black") state.blackWins = value;
  }
  return state;
}

bool writeWorkerState(const std::string& path, const WorkerState& state) {
  // Written aside and renamed, so that a reader or a kill never sees half a state.
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "games " << state.games << "\npositions " << state.positions << "\nbytes " << state.bytes << "\nwhite "
        << state.whiteWins << "\ndraws " << state.draws << "\nblack " << state.blackWins << "\n";
    // Flushed and checked before the rename, so a failed write leaves the previous state in place.
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

// Games are dealt out in turn: with 10 games and 4 workers, worker 1 gets numbers 1, 5 and 9,
// worker 2 just 2 and 6. Restarting with another worker count changes this split.
bool workerHasGame(const DatagenSettings& settings, int worker, uint64_t game) {
  return settings.games == 0 || game * settings.workers + worker < settings.games;
}

bool runWorker(Thread* threads, const DatagenSettings& settings, int worker, const volatile std::sig_atomic_t* stop) {
  const std::string dataPath = workerDataPath(settings.outDir, worker, settings.records);
  const std::string statePath = workerStatePath(settings.outDir, worker);
  WorkerState state = readWorkerState(statePath);
  if (!cutToLastGame(dataPath, state.bytes)) return false;

  std::FILE* out = std::fopen(dataPath.c_str(), "ab");
  if (!out) return false;
  bool written = true;
  for (uint64_t game = state.games; written && workerHasGame(settings, worker, game) && !*stop; game++) {
    // A fresh generator per game means a restart needs no saved generator state, just the game
    // number.
    std::mt19937_64 rng(gameSeed(settings.seed, worker, game));
    Board board;
    chooseOpening(threads, &board, settings.opening, &rng);
    const GameRecord record = playGame(threads, &board, settings.game, stop);
    // Nothing has been written or counted yet, so a restart plays this game number again.
    if (record.end == GameEnd::Stopped) break;

    const std::string lines = settings.records ? gameRecords(record) : gameLines(record);
    // A kill between this flush and the state write leaves extra bytes, which the next start cuts
    // off; the reverse order would count a game the file lacks.
    written = std::fwrite(lines.data(), 1, lines.size(), out) == lines.size() && std::fflush(out) == 0;
    for (const GamePly& ply : record.plies) state.positions += ply.kept;
    state.games++;
    (record.whiteResult == 1.0 ? state.whiteWins : record.whiteResult == 0.0 ? state.blackWins : state.draws)++;
    state.bytes += lines.size();
    written = written && writeWorkerState(statePath, state);
  }
  // fclose comes first so that the file is closed even after a failed write.
  return std::fclose(out) == 0 && written;
}
