/*
 * Runs datagen workers in a scratch folder and compares their data files with their saved state.
 * Most tests build settings, run worker 0 in this process and read back the file it wrote. Files
 * and state stay in the folder between calls, so a second run on the same output folder resumes
 * the first one, while a new name starts afresh. The last test runs the real program as a child
 * process and stops it with a signal.
 */
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "datagen_support.h"
#include "worker.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, the same as an empty file. Binary mode keeps
// the length equal to the bytes on disk, which the tests compare with the state.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class DatagenWorker : public DatagenTest {
 protected:
  void SetUp() override {
    // mkdtemp: a folder left by a killed run under a reused process id must not collide.
    std::string pattern = (fs::temp_directory_path() / "datagen-test-XXXXXX").string();
    // mkdtemp writes the real name over the X characters, so it needs a mutable string, and root
    // can be taken from it only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }

  // Makes the output folder as well. Calling it again with the same name gives the same folder and
  // leaves its files alone, which is how a test gets back to the state of an earlier run.
  DatagenSettings settings(const std::string& name, uint64_t games, uint64_t seed = 1) {
    DatagenSettings s;
    s.outDir = (root / name).string();
    fs::create_directories(s.outDir);
    s.games = games;
    s.seed = seed;
    s.game.nodes = s.opening.nodes = 200;
    return s;
  }

  // Runs worker 0 and returns its data file.
  std::string run(const DatagenSettings& s, std::sig_atomic_t stop = 0) {
    QuietOutput quiet;
    // A nonzero stop makes the worker end before it plays, and that too must count as success.
    EXPECT_TRUE(runWorker(datagenThreads(), s, 0, &stop));
    return readFile(workerDataPath(s.outDir, 0, s.records));
  }

  fs::path root;
};

TEST_F(DatagenWorker, SameSeedSameOutputOtherSeedOther) {
  const std::string first = run(settings("a", 3));
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(run(settings("b", 3)), first);
  EXPECT_NE(run(settings("c", 3, 2)), first);
  const WorkerState state = readWorkerState(workerStatePath(settings("a", 3).outDir, 0));
  EXPECT_EQ(state.games, 3u);
  EXPECT_EQ(state.whiteWins + state.draws + state.blackWins, 3u);
  // The state has to agree with the file: its byte count is the file's length, and each position
  // is one line of text.
  EXPECT_EQ(state.bytes, first.size());
  EXPECT_EQ(state.positions, uint64_t(std::count(first.begin(), first.end(), '\n')));
}

TEST_F(DatagenWorker, ResumeContinuesAfterTheLastCompleteGame) {
  const std::string whole = run(settings("whole", 4));
  const DatagenSettings part = settings("part", 2);
  const std::string half = run(part);
  ASSERT_LT(half.size(), whole.size());
  // The seed is the same, so the two games of the short run must be the first part of the
  // four-game file, byte for byte.
  EXPECT_EQ(whole.compare(0, half.size(), half), 0);

  // A kill in the middle of writing a game leaves a piece of a line behind.
  std::ofstream(workerDataPath(part.outDir, 0), std::ios::app) << "rnbqkbnr/pppp";
  DatagenSettings more = part;
  more.games = 4;
  // The file can only equal the uninterrupted run if the broken piece is cut off before game three
  // is written. Otherwise "rnbqkbnr/pppp" would stay in the middle of it.
  EXPECT_EQ(run(more), whole);
  // Nothing left to play: a restart writes nothing.
  EXPECT_EQ(run(more), whole);
}

TEST_F(DatagenWorker, RecordsCarryWhatTheLinesSay) {
  DatagenSettings s = settings("text", 3);
  s.opening.chess960Share = 0.5;
  std::istringstream lines(run(s));
  // The records go to a folder of their own, since the state left in "text" says that all three
  // games are done. Seed and settings are unchanged, so the same games are played again.
  s.outDir = settings("records", 3).outDir;
  s.records = true;
  const std::string records = run(s);
  EXPECT_EQ(readWorkerState(workerStatePath(s.outDir, 0)).bytes, records.size());
  size_t count = 0;
  bool chess960 = false;
  for (std::string line; std::getline(lines, line); count++) {
    const size_t bar = line.find('|');
    Board board;
    ASSERT_TRUE(boardFromFEN(&board, line.substr(0, bar).c_str(), 0)) << line;
    chess960 |= board.chess960;
    // stoi skips the blank after the bar and stops at the one before the next bar, so " 35 | 1.0"
    // gives 35. The result text starts two characters after the last bar.
    const int score = std::stoi(line.substr(bar + 1));
    const PackedRecord expected = packRecord(&board, score, resultFromText(line.substr(line.rfind('|') + 2)));
    // Checked before the comparison below, which would otherwise read past the end of a file that
    // is too short.
    ASSERT_LE((count + 1) * RECORD_BYTES, records.size());
    EXPECT_EQ(0, std::memcmp(expected.data(), records.data() + count * RECORD_BYTES, RECORD_BYTES)) << line;
  }
  EXPECT_GT(count, 0u);
  // Rules out records that have no line. The check in the loop only finds missing ones.
  EXPECT_EQ(count * RECORD_BYTES, records.size());
  EXPECT_TRUE(chess960);
}

TEST_F(DatagenWorker, GamesAreSharedOutAmongWorkers) {
  DatagenSettings s = settings("share", 5);
  s.workers = 2;
  // Five games over two workers are three for worker 0 and two for worker 1, so the odd game goes
  // to the first. The index counts a worker's own games from 0.
  const bool expected[2][4] = {{true, true, true, false}, {true, true, false, false}};
  for (int worker = 0; worker < 2; worker++)
    for (uint64_t game = 0; game < 4; game++)
      EXPECT_EQ(workerHasGame(s, worker, game), expected[worker][game]) << worker << " " << game;
}

TEST_F(DatagenWorker, StopBeforeAGameWritesNothing) {
  const DatagenSettings s = settings("stopped", 3);
  // readFile gives the same empty text whether the worker left an empty file or none, so either
  // passes.
  EXPECT_EQ(run(s, 1), "");
  EXPECT_EQ(readWorkerState(workerStatePath(s.outDir, 0)).games, 0u);
}

struct ArgumentCase {
  std::vector<const char*> args;
  bool valid;
};

TEST(DatagenArguments, NeedAnOutputAndALimit) {
  // The bad cases are a missing output, no limit, a number that is none, zero workers, an unknown
  // option, an option without its value, an opening file that does not exist and a share above 1.
  const ArgumentCase cases[] = {
      {{"--out", "d", "--games", "10"}, true},
      {{"--out", "d", "--hours", "0.5", "--workers", "7", "--nodes", "5000", "--seed", "3"}, true},
      {{"--games", "10"}, false},
      {{"--out", "d"}, false},
      {{"--out", "d", "--games", "ten"}, false},
      {{"--out", "d", "--games", "10", "--workers", "0"}, false},
      {{"--out", "d", "--games", "10", "--colour", "white"}, false},
      {{"--out", "d", "--games"}, false},
      {{"--out", "d", "--games", "1", "--openings", "/nonexistent/openings.epd"}, false},
      {{"--out", "d", "--games", "1", "--chess960", "0.1", "--records", "1"}, true},
      {{"--out", "d", "--games", "1", "--chess960", "1.5"}, false},
  };
  for (const ArgumentCase& c : cases) {
    // The program name comes first, as in the argv of main. The casts only match its type of
    // non-const pointers.
    std::vector<char*> argv = {const_cast<char*>("datagen")};
    for (const char* arg : c.args) argv.push_back(const_cast<char*>(arg));
    DatagenSettings s;
    std::string error;
    EXPECT_EQ(parseDatagenArguments(int(argv.size()), argv.data(), &s, &error), c.valid) << error;
    // A message must be set exactly when the arguments are refused.
    EXPECT_EQ(error.empty(), c.valid);
  }
  DatagenSettings s;
  std::string error;
  char* argv[] = {const_cast<char*>("datagen"), const_cast<char*>("--out"),   const_cast<char*>("d"),
                  const_cast<char*>("--hours"), const_cast<char*>("2"),       const_cast<char*>("--nodes"),
                  const_cast<char*>("7000"),    const_cast<char*>("--plies"), const_cast<char*>("6")};
  ASSERT_TRUE(parseDatagenArguments(9, argv, &s, &error)) << error;
  EXPECT_EQ(s.hours, 2);
  // One --nodes value must reach both the game search and the opening search.
  EXPECT_EQ(s.game.nodes, 7000u);
  EXPECT_EQ(s.opening.nodes, 7000u);
  EXPECT_EQ(s.opening.randomPlies, 6);
}

#ifdef DATAGEN_BINARY
// The real program: several workers, stopped by SIGTERM, leave only whole games.
TEST_F(DatagenWorker, TerminatedRunLeavesWholeGamesInEveryFile) {
  const std::string dir = (root / "run").string(), log = (root / "progress.log").string();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child's output goes to the log file that is read at the end. The child leaves by _exit,
    // so it does not run the exit handlers or flush the buffers copied from the test process. The
    // codes 126 and 127 tell a failed redirect from a failed start.
    if (!freopen(log.c_str(), "w", stdout)) _exit(126);
    execl(DATAGEN_BINARY, DATAGEN_BINARY, "--out", dir.c_str(), "--hours", "1", "--workers", "2", "--nodes", "300",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // The run itself is set to an hour, so the signal is what ends it here. The deadline keeps a
  // program that never plays two games per worker from blocking the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto bothPlayed = [&] {
    for (int w = 0; w < 2; w++)
      if (readWorkerState(workerStatePath(dir, w)).games < 2) return false;
    return true;
  };
  while (!bothPlayed() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Sent after a timeout too, so the child is still stopped and collected. The check for two games
  // per worker then reports the failure.
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The program must catch SIGTERM and exit by itself with 0. Being killed by the signal would
  // fail here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  unsigned long long games = 0, positions = 0;
  for (int w = 0; w < 2; w++) {
    const WorkerState state = readWorkerState(workerStatePath(dir, w));
    const std::string data = readFile(workerDataPath(dir, w));
    EXPECT_GE(state.games, 2u) << w;
    EXPECT_EQ(state.bytes, data.size()) << w;
    EXPECT_EQ(state.positions, uint64_t(std::count(data.begin(), data.end(), '\n'))) << w;
    games += state.games;
    positions += state.positions;
  }
  // The last progress line counts what the files hold.
  const std::string text = readFile(log);
  // Nine characters are the eight of "stopped\n" and one before them, so size - 9 below cannot
  // wrap around. The search then runs backwards from just before that last word.
  ASSERT_GE(text.size(), 9u);
  EXPECT_EQ(text.substr(text.size() - 8), "stopped\n");
  const size_t last = text.rfind("games ", text.size() - 9);
  ASSERT_NE(last, std::string::npos) << text;
  unsigned long long shownGames = 0, shownPositions = 0;
  const std::string line = text.substr(last);
  // The three starred fields skip the words between the game count and "positions". Skipped fields
  // are not counted, so a full match returns 2.
  ASSERT_EQ(std::sscanf(line.c_str(), "games %llu %*s %*s %*s positions %llu", &shownGames, &shownPositions), 2)
      << line;
  EXPECT_EQ(shownGames, games);
  EXPECT_EQ(shownPositions, positions);
}
#endif

}  // namespace
