// One worker: its games in order, appended to its own data file, with a state file that
// makes a restart continue after the last complete game.
#pragma once

#include <csignal>
#include <string>

#include "settings.h"

// Complete games so far, the lines they wrote, the data file's size after the last one,
// and the games' results from White's view.
struct WorkerState {
  uint64_t games = 0;
  uint64_t positions = 0;
  uint64_t bytes = 0;
  uint64_t whiteWins = 0, draws = 0, blackWins = 0;
};

// dir/worker-NN.txt, or dir/worker-NN.bin for records.
std::string workerDataPath(const std::string& dir, int worker, bool records = false);
std::string workerStatePath(const std::string& dir, int worker);  // dir/worker-NN.state

// A missing state file reads as a fresh start.
WorkerState readWorkerState(const std::string& path);
bool writeWorkerState(const std::string& path, const WorkerState& state);

// Whether the worker has games left under the game limit.
bool workerHasGame(const DatagenSettings& settings, int worker, uint64_t game);

// Plays this worker's games until the limit or the stop flag; a game cut by the flag is
// dropped. Returns false when the files cannot be written.
bool runWorker(Thread* threads, const DatagenSettings& settings, int worker, const volatile std::sig_atomic_t* stop);
