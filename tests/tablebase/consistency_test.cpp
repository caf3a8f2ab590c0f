// The tables checked against the rules of chess: every probed value must follow
// from the values of the position's children, found with the engine's own move
// generator, and must not change when the colours are swapped.

#include <algorithm>

#include "tb_support.h"

namespace {

constexpr int WdlToDtz[5] = {-1, -101, 0, 101, 1};

struct Probed {
  int wdl, dtz;
};

Probed probeBoth(const TbPosition& pos) {
  int success;
  const int wdl = probe_wdl(&pos, &success);
  EXPECT_NE(success, 0);
  const int dtz = probe_dtz(&pos, &success);
  EXPECT_NE(success, 0);
  return {wdl, dtz};
}

// Colours exchanged, board mirrored top to bottom, the other side to move.
TbPosition colourSwapped(const TbPosition& p) {
  auto flip = [](uint64_t b) { return uint64_t(__builtin_bswap64(b)); };
  return {flip(p.black),   flip(p.white),   flip(p.kings), flip(p.queens),  flip(p.rooks),
          flip(p.bishops), flip(p.knights), flip(p.pawns), p.halfmoveClock, uint8_t(p.ep ? p.ep ^ 56 : 0),
          !p.turn};
}

// What the children say about a position: the range its WDL value must fall in and
// the DTZ its best move implies.
struct ChildVerdict {
  int lowest = -2;         // no move may give more than the position is worth
  int highest = -3;        // some move must reach the position's value
  bool reachable[5] = {};  // values some move can give
  int bestDtz = 0;         // the best move's distance, seen from the position
  Move bestMove = NONE_MOVE;
  bool bestEndsCount = false;  // the best move zeroes the counter or mates
  int legalMoves = 0;
};

// A quiet move to a child of WDL value w gives the parent a value in [lo, hi]: the
// extra ply may push a win or loss past the fifty-move limit, nothing else changes.
void quietRange(int w, int* lo, int* hi) {
  static constexpr int Lo[5] = {-2, -1, 0, 1, 1};  // indexed by -w + 2
  static constexpr int Hi[5] = {-1, -1, 0, 1, 2};
  *lo = Lo[-w + 2];
  *hi = Hi[-w + 2];
}

ChildVerdict judgeChildren(Board board, int parentWdl) {
  ChildVerdict verdict;
  Move moves[MAX_MOVES];
  verdict.legalMoves = genAllLegalMoves(&board, moves);
  for (int i = 0; i < verdict.legalMoves; i++) {
    Board child = board;
    Undo undo;
    applyMove(&child, moves[i], &undo);
    const Probed c = probeBoth(tbOf(child));
    const bool zeroing = child.halfmoveClock == 0;
    bool endsCount = zeroing;
    int lo = -c.wdl, hi = -c.wdl, candidate = WdlToDtz[-c.wdl + 2];
    if (!zeroing) {
      quietRange(c.wdl, &lo, &hi);
      Move replies[MAX_MOVES];
      endsCount = child.checkers && genAllLegalMoves(&child, replies) == 0;
      candidate = endsCount ? 1 : c.dtz < 0 ? -c.dtz + 1 : c.dtz > 0 ? -c.dtz - 1 : 0;
    }
    verdict.lowest = std::max(verdict.lowest, lo);
    verdict.highest = std::max(verdict.highest, hi);
    for (int v = lo; v <= hi; v++) verdict.reachable[v + 2] = true;
    // The winner takes the shortest win, the loser the longest loss.
    const bool better = parentWdl > 0 ? candidate > 0 && (verdict.bestDtz <= 0 || candidate < verdict.bestDtz)
                                      : parentWdl < 0 && candidate < verdict.bestDtz;
    if (better) {
      verdict.bestDtz = candidate;
      verdict.bestMove = moves[i];
      verdict.bestEndsCount = endsCount;
    }
  }
  if (verdict.legalMoves == 0) {
    verdict.lowest = verdict.highest = board.checkers ? -2 : 0;
    verdict.reachable[verdict.lowest + 2] = true;
    verdict.bestDtz = board.checkers ? -1 : 0;
  }
  return verdict;
}

// Plies until the counter is zeroed (or the game ends) when both sides follow the
// tables: a distance read in the wrong unit or from the wrong slot shows here even
// where each single step agrees with its children up to the rounding.
int playedDistance(Board board) {
  for (int plies = 1;; plies++) {
    const Probed p = probeBoth(tbOf(board));
    const ChildVerdict children = judgeChildren(board, p.wdl);
    if (children.bestMove == NONE_MOVE || children.bestEndsCount || plies > 1000) return plies;
    Undo undo;
    applyMove(&board, children.bestMove, &undo);
  }
}

// Checks one position; false after the first failure so that a broken table does
// not flood the log.
bool checkPosition(const std::string& fen, bool playOut) {
  Board board = boardOf(fen);
  const TbPosition pos = tbOf(board);
  const Probed p = probeBoth(pos);
  const ChildVerdict children = judgeChildren(board, p.wdl);

  EXPECT_TRUE(p.wdl >= children.lowest && p.wdl <= children.highest && children.reachable[p.wdl + 2])
      << fen << ": wdl " << p.wdl << ", children allow " << children.lowest << ".." << children.highest;
  static constexpr int DtzLow[5] = {-100, -10000, 0, 101, 1};  // indexed by wdl + 2
  static constexpr int DtzHigh[5] = {-1, -101, 0, 10000, 100};
  EXPECT_TRUE(p.dtz >= DtzLow[p.wdl + 2] && p.dtz <= DtzHigh[p.wdl + 2])
      << fen << ": wdl " << p.wdl << ", dtz " << p.dtz;
  // Distances the format stores in moves rather than plies are one ply coarse.
  EXPECT_LE(std::abs(p.dtz - children.bestDtz), 1)
      << fen << ": dtz " << p.dtz << ", best child gives " << children.bestDtz;

  if (playOut && (p.wdl == 2 || p.wdl == -2)) {
    EXPECT_LE(std::abs(playedDistance(board) - std::abs(p.dtz)), 1) << fen << ": dtz " << p.dtz;
  }

  const Probed swapped = probeBoth(colourSwapped(pos));
  EXPECT_EQ(swapped.wdl, p.wdl) << fen << " colour-swapped";
  EXPECT_EQ(swapped.dtz, p.dtz) << fen << " colour-swapped";
  return !testing::Test::HasFailure();
}

class Consistency : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { useSharedTables(); }
};

TEST_P(Consistency, ValuesFollowFromChildren) {
  const std::string name = GetParam();
  const int samples = longTests() ? 20000 : 1000;
  std::mt19937_64 rng(std::hash<std::string>{}(name));
  for (int i = 0; i < samples; i++) {
    const bool firstIsWhite = i % 2 == 0, whiteToMove = (i / 2) % 2 == 0;
    if (!checkPosition(randomFen(name, firstIsWhite, whiteToMove, rng), i % 16 == 0)) return;
  }
  // En passant, where both sides have a pawn.
  for (int i = 0; i < samples / 4; i++) {
    const std::string fen = randomFen(name, i % 2 == 0, (i / 2) % 2 == 0, rng, true);
    if (fen.empty()) break;
    if (!checkPosition(fen, false)) return;
  }
}

INSTANTIATE_TEST_SUITE_P(SharedTables, Consistency, testing::ValuesIn(sharedSignatures()),
                         [](const testing::TestParamInfo<std::string>& signature) { return signature.param; });

}  // namespace
