// A real tablebase file, mutated, loaded from a directory of its own and probed.
// The first input byte picks the table (low bits), the analysis mode (bit 6) and
// whether the length is kept as mutated (top bit) or cut back to one the registry
// accepts; the rest is the file. Probes must stay inside the data and give a result
// code or a failure; a root probe must name only legal moves.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "board/board_support.h"
#include "fuzz/fuzz_check.h"
#include "search/limits.h"
#include "search/thread.h"
#include "tablebase/tablebase.h"

namespace {

struct FuzzedTable {
  const char* stronger;  // pieces of the side with the material, king first
  const char* weaker;
  bool dtz;  // the .rtbz file is fuzzed, the .rtbw beside it is real
};

constexpr FuzzedTable Tables[] = {
    {"KR", "K", false},  {"KQ", "K", false}, {"KNN", "K", false}, {"KP", "K", false},
    {"KRP", "K", false}, {"KP", "K", true},  {"KR", "KR", true},  {"KQ", "K", true},
};
constexpr size_t TableCount = sizeof Tables / sizeof Tables[0];

std::string tableName(const FuzzedTable& t) { return std::string(t.stronger) + "v" + t.weaker; }

// A directory linking every shipped table, so that probes can reach the smaller
// tables behind captures; the fuzzed file replaces one link at a time. It is made
// under TMPDIR, which the run script points at a folder it clears afterwards.
const std::string& scratchDir() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmoran-tbfuzz-XXXXXX";
    if (!mkdtemp(name.data())) std::abort();
    return name;
  }();
  return dir;
}

std::string shippedPath(const std::string& file) { return VELMORAN_TEST_DATA "/syzygy/" + file; }

void linkShipped(const std::string& file) {
  const std::string path = scratchDir() + "/" + file;
  unlink(path.c_str());
  if (symlink(shippedPath(file).c_str(), path.c_str()) != 0) std::abort();
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A random placement of the table's pieces; White holds the stronger side unless
// flipped. False for a placement the board rejects (the side not to move in check).
bool randomBoard(const FuzzedTable& t, std::mt19937_64& rng, Board* board) {
  char squares[64];
  std::memset(squares, 0, sizeof squares);
  const bool flip = rng() & 1;
  for (int side = 0; side < 2; side++) {
    const bool white = (side == 0) != flip;
    for (const char* p = side == 0 ? t.stronger : t.weaker; *p; p++) {
      int sq;
      do sq = int(rng() % 64);
      while (squares[sq] || (*p == 'P' && (sq < 8 || sq >= 56)));
      squares[sq] = white ? *p : char(*p - 'A' + 'a');
    }
  }
  std::string fen;
  for (int rank = 7; rank >= 0; rank--) {
    for (int file = 0; file < 8; file++) fen += squares[rank * 8 + file] ? squares[rank * 8 + file] : '1';
    if (rank) fen += '/';
  }
  fen += rng() & 1 ? " w - - 0 1" : " b - - 0 1";
  return boardFromFEN(board, fen.c_str(), 0);
}

// With the win/draw/loss file as shipped every WDL probe must answer, so the
// harness cannot pass by never reaching the data. The DTZ probes come after them:
// a damaged DTZ file takes its whole material out of the registry.
void probeSome(const FuzzedTable& t, uint64_t seed, bool wdlIntact) {
  std::mt19937_64 rng(seed);
  std::vector<Board> boards(24);
  for (Board& board : boards)
    while (!randomBoard(t, rng, &board)) continue;
  for (const Board& board : boards) {
    const unsigned wdl = tablebasesProbeWDL(&board, MAX_PLY, 1);
    EXPECT_TRUE(wdl <= WDL_WIN || wdl == TB_PROBE_FAILED) << wdl << " for " << fenOf(board);
    if (wdlIntact) EXPECT_NE(wdl, TB_PROBE_FAILED) << fenOf(board);
  }
  for (Board& board : boards) {
    if (!t.dtz) break;
    static SearchLimits limits;
    std::memset(&limits, 0, sizeof limits);
    Move best = NONE_MOVE, ponder = NONE_MOVE;
    if (tablebasesProbeDTZ(&board, &limits, &best, &ponder, nullptr))
      EXPECT_NE(findMove(&board, moveText(best)), NONE_MOVE) << moveText(best) << " in " << fenOf(board);
    for (Move skipped : limits.skippedRootMoves)
      if (skipped != NONE_MOVE)
        EXPECT_NE(findMove(&board, moveText(skipped)), NONE_MOVE) << moveText(skipped) << " in " << fenOf(board);
  }
}

const std::string& shippedFile(size_t index, const char* suffix) {
  static std::string files[TableCount][2];
  std::string& file = files[index][suffix[4] == 'z'];
  if (file.empty()) file = readFile(shippedPath(tableName(Tables[index]) + suffix));
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    for (const auto& entry : std::filesystem::directory_iterator(shippedPath("")))
      if (entry.path().extension().string().starts_with(".rtb")) linkShipped(entry.path().filename());
    return true;
  }();
  static std::string lastFuzzed;
  initEngineTables();
  if (!ready || size == 0) return 0;
  const size_t index = (data[0] & 0x3F) % TableCount;
  ANALYSISMODE = (data[0] >> 6) & 1;
  const FuzzedTable& table = Tables[index];
  const char* suffix = table.dtz ? ".rtbz" : ".rtbw";
  size_t length = size - 1;
  if (!(data[0] & 0x80) && length >= 16) length -= (length - 16) % 64;

  if (!lastFuzzed.empty()) linkShipped(lastFuzzed);
  lastFuzzed = tableName(table) + suffix;
  const std::string path = scratchDir() + "/" + lastFuzzed;
  unlink(path.c_str());
  writeFile(path, data + 1, length);
  const std::string& shipped = shippedFile(index, suffix);
  const bool wdlIntact = table.dtz || (shipped.size() == length && !std::memcmp(shipped.data(), data + 1, length));

  tb_init(scratchDir().c_str());
  uint64_t seed = 1469598103934665603ull;
  for (size_t i = 0; i < size; i++) seed = (seed ^ data[i]) * 1099511628211ull;
  probeSome(table, seed, wdlIntact);
  tb_free();
  abortOnFailure();
  return 0;
}
