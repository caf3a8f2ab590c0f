// datagen: self-play games of the engine at a fixed node budget, written as labelled
// positions. One process per worker, since the table and the stop flag of a search are
// process-wide.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "search/thread.h"
#include "search/tt.h"
#include "tablebase/tablebase.h"
#include "uci/uci.h"
#include "worker.h"

namespace {

// Set from a signal handler, which may portably write little more than a volatile sig_atomic_t.
// After fork, each process has its own copy, so a signal has to reach every worker and not just
// the parent.
volatile std::sig_atomic_t StopRequested = 0;

void requestStop(int) { StopRequested = 1; }

constexpr auto PollInterval = std::chrono::milliseconds(200);

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sums the workers' state files, the only channel through which the parent learns of progress.
// Games from earlier runs in the same directory are included, and a worker without a state file
// adds zero.
WorkerState totalState(const DatagenSettings& settings) {
  WorkerState total;
  for (int w = 0; w < settings.workers; w++) {
    const WorkerState state = readWorkerState(workerStatePath(settings.outDir, w));
    total.games += state.games;
    total.positions += state.positions;
    total.whiteWins += state.whiteWins;
    total.draws += state.draws;
    total.blackWins += state.blackWins;
  }
  return total;
}

// Hours are not wrapped at a day: 3725 seconds gives 1:02:05. Negative input, as when a time limit
// has just passed, prints as 0:00:00.
std::string clockText(double seconds) {
  const long s = seconds > 0 ? long(seconds) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

// Rates count just what was added since atStart, while the printed totals include earlier runs.
// With a limit of 1000 games, 400 done and 2 games per second, 300 seconds are left, or less if
// the time limit comes first.
void printProgress(const DatagenSettings& settings, const WorkerState& atStart, double elapsed) {
  const WorkerState now = totalState(settings);
  const double rate = double(now.positions - atStart.positions) / std::max(elapsed, 1.0);
  const double gameRate = double(now.games - atStart.games) / std::max(elapsed, 1.0);
  double left = settings.hours > 0 ? settings.hours * 3600 - elapsed : 0;
  if (settings.games > 0 && gameRate > 0) {
    // The inner min keeps the unsigned subtraction from wrapping when the directory already holds
    // more games than the limit.
    const double byGames = double(settings.games - std::min(settings.games, now.games)) / gameRate;
    left = settings.hours > 0 ? std::min(left, byGames) : byGames;
  }
  std::printf("games %llu (+%llu =%llu -%llu) positions %llu pos/s %.1f (%.1f per worker) elapsed %s left %s\n",
              (unsigned long long)now.games, (unsigned long long)now.whiteWins, (unsigned long long)now.draws,
              (unsigned long long)now.blackWins, (unsigned long long)now.positions, rate, rate / settings.workers,
              clockText(elapsed).c_str(), clockText(left).c_str());
  std::fflush(stdout);
}

[[noreturn]] void workerProcess(Thread* threads, const DatagenSettings& settings, int worker) {
  // The search's info lines are of no use here.
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDOUT_FILENO);
  const bool ok = runWorker(threads, settings, worker, &StopRequested);
  if (!ok) std::fprintf(stderr, "worker %d could not write its files in %s\n", worker, settings.outDir.c_str());
  std::fflush(stdout);
  // _exit skips the static destructors and atexit handlers inherited from the parent, which is why
  // stdout is flushed by hand first.
  _exit(ok ? 0 : 1);
}

}  // namespace

// Static storage, as in the engine: the thread pool and its records are large.
static FrontEnd Engine;

int main(int argc, char** argv) {
  DatagenSettings settings;
  std::string error;
  if (!parseDatagenArguments(argc, argv, &settings, &error)) {
    std::fprintf(stderr, "%s\n%s", error.c_str(), DatagenUsage);
    return 2;
  }
  std::error_code made;
  // The return value is also false for a directory that already exists, so the error code decides.
  std::filesystem::create_directories(settings.outDir, made);
  if (made) {
    std::fprintf(stderr, "cannot create %s\n", settings.outDir.c_str());
    return 1;
  }

  initFrontEnd(&Engine);
  if (!initTT(settings.hashMB)) {
    std::fprintf(stderr, "cannot allocate %d MB of table\n", settings.hashMB);
    return 1;
  }
  if (!settings.syzygyPath.empty()) tb_init(settings.syzygyPath.c_str());
  // Installed before the fork so that the workers inherit the handlers. With the default action,
  // SIGTERM would kill a worker instead of letting it leave its loop and close its file.
  std::signal(SIGINT, requestStop);
  std::signal(SIGTERM, requestStop);

  const auto start = std::chrono::steady_clock::now();
  // Taken before the first fork; otherwise games finished early would be missing from the rates.
  const WorkerState atStart = totalState(settings);
  std::vector<pid_t> workers;
  for (int w = 0; w < settings.workers; w++) {
    // fork copies unwritten stdio buffers, so they are emptied first and no child holds a second
    // copy.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) workerProcess(Engine.threads, settings, w);
    // A failed fork does not end the run: the workers already started go on, and the size
    // comparison at the end turns the exit status into 1.
    if (pid < 0) std::perror("fork");
    else workers.push_back(pid);
  }

  bool forwarded = false, failed = false;
  double nextReport = settings.progressSeconds;
  for (size_t running = workers.size(); running > 0;) {
    std::this_thread::sleep_for(PollInterval);
    const double elapsed = secondsSince(start);
    // The parent alone watches the clock, since runWorker knows just the game limit and the stop
    // flag.
    if (!forwarded && (StopRequested || (settings.hours > 0 && elapsed >= settings.hours * 3600))) {
      for (pid_t pid : workers) kill(pid, SIGTERM);
      forwarded = true;
    }
    for (pid_t& pid : workers) {
      int status;
      if (pid <= 0 || waitpid(pid, &status, WNOHANG) != pid) continue;
      // A worker ended by a signal counts as failed, as does one that returned a nonzero status.
      failed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
      pid = 0;
      running--;
    }
    if (elapsed >= nextReport) {
      printProgress(settings, atStart, elapsed);
      // Advancing by a fixed step keeps reports from drifting with the polling delay.
      nextReport += settings.progressSeconds;
    }
  }
  printProgress(settings, atStart, secondsSince(start));
  std::printf("stopped%s\n", failed ? " (a worker failed)" : "");
  deleteThreadPool(Engine.threads);
  tb_free();
  return failed || workers.size() != size_t(settings.workers) ? 1 : 0;
}
