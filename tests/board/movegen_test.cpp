#include <algorithm>
#include <cstdlib>
#include <set>

#include "board_support.h"

namespace {

class MoveGen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initEngineTables(); }
};

bool longTests() {
  const char* flag = std::getenv("VELMORAN_LONG_TESTS");
  return flag && std::string(flag) == "1";
}

// The default run keeps to depths with at most this many leaves per position.
constexpr uint64_t QuickLeaves = 200000;

void runPerftSuite(bool everything) {
  for (const PerftCase& c : perftSuite()) {
    Board board = boardOf(c.fen);
    for (size_t d = 1; d <= c.counts.size(); d++) {
      if (!everything && c.counts[d - 1] > QuickLeaves) break;
      ASSERT_EQ(perft(&board, int(d)), c.counts[d - 1]) << c.fen << " depth " << d;
    }
  }
}

TEST_F(MoveGen, PerftSuiteShallowDepths) { runPerftSuite(false); }

TEST_F(MoveGen, PerftSuiteAllDepths) {
  if (!longTests()) GTEST_SKIP() << "set VELMORAN_LONG_TESTS=1";
  runPerftSuite(true);
}

struct Lists {
  std::vector<Move> noisy, quiet;
};

Lists generate(const Board& board) {
  Move moves[MAX_MOVES];
  Lists l;
  const int noisy = genAllNoisyMoves(&board, moves);
  l.noisy.assign(moves, moves + noisy);
  const int quiet = genAllQuietMoves(&board, moves);
  l.quiet.assign(moves, moves + quiet);
  return l;
}

// For the suite positions and some of their children: a move value is pseudo-legal
// exactly when a generator produces it (in check, the generators keep only
// evasions), each generator produces it once, and the noisy list holds exactly
// the tactical moves.
TEST_F(MoveGen, PseudoLegalityAgreesWithTheGenerators) {
  std::vector<Board> boards;
  for (const PerftCase& c : perftSuite()) {
    Board board = boardOf(c.fen);
    boards.push_back(board);
    Move moves[MAX_MOVES];
    const int count = genAllLegalMoves(&board, moves);
    for (int i = 0; i < count; i += 7) {
      Undo undo;
      Board child = board;
      applyMove(&child, moves[i], &undo);
      boards.push_back(child);
    }
  }
  int checkedExtras = 0;
  for (const Board& board : boards) {
    const Lists l = generate(board);
    std::vector<uint8_t> produced(65536, 0);
    for (Move m : l.noisy) {
      produced[m]++;
      ASSERT_TRUE(moveIsTactical(&board, m)) << fenOf(board) << " " << moveText(m);
    }
    for (Move m : l.quiet) {
      produced[m]++;
      ASSERT_FALSE(moveIsTactical(&board, m)) << fenOf(board) << " " << moveText(m);
    }
    for (int m = 0; m < 65536; m++) {
      ASSERT_LE(produced[m], 1) << fenOf(board) << " " << moveText(Move(m));
      const bool accepted = moveIsPseudoLegal(&board, Move(m));
      if (produced[m] || !board.checkers) {
        ASSERT_EQ(accepted, produced[m] == 1)
            << fenOf(board) << " move " << std::hex << m << " " << moveText(Move(m), 1);
      } else if (accepted) {
        // The test does not narrow evasions as the generators do; what it lets
        // through beyond them must leave the king in check.
        Board after = board;
        Undo undo;
        applyMove(&after, Move(m), &undo);
        ASSERT_FALSE(moveWasLegal(&after)) << fenOf(board) << " " << moveText(Move(m), 1);
        checkedExtras++;
      }
    }
  }
  EXPECT_GT(checkedExtras, 0);
}

std::vector<std::string> texts(const std::vector<Move>& moves) {
  std::vector<std::string> t;
  for (Move m : moves) t.push_back(moveText(m));
  return t;
}

using Texts = std::vector<std::string>;

TEST_F(MoveGen, ListsFollowTheStatedOrder) {
  // En passant, left and right pawn captures, promotions (push, left, right), knights,
  // diagonal sliders, straight sliders, king.
  const Board b = boardOf("r1r1k3/1P6/8/3pP3/2n1n3/3P4/8/R3K2N w Q d6 0 1");
  EXPECT_EQ(texts(generate(b).noisy), (Texts{"e5d6", "d3c4", "d3e4", "b7b8q", "b7b8r", "b7b8b", "b7b8n", "b7a8q",
                                             "b7a8r", "b7a8b", "b7a8n", "b7c8q", "b7c8r", "b7c8b", "b7c8n", "a1a8"}));
  EXPECT_EQ(texts(generate(b).quiet),
            (Texts{"d3d4", "e5e6", "h1f2", "h1g3", "a1b1", "a1c1", "a1d1", "a1a2", "a1a3", "a1a4", "a1a5", "a1a6",
                   "a1a7", "e1d1", "e1f1", "e1d2", "e1e2", "e1f2", "e1c1"}));
}

TEST_F(MoveGen, ChecksNarrowTheLists) {
  // Double check by rook and knight: king steps only, no castling.
  Board b = boardOf("4r1k1/8/8/8/8/5n2/8/R3K2R w KQ - 0 1");
  EXPECT_EQ(texts(generate(b).noisy), Texts{});
  EXPECT_EQ(texts(generate(b).quiet), (Texts{"e1d1", "e1f1", "e1d2", "e1e2", "e1f2"}));
  // A knight check leaves nothing to interpose.
  b = boardOf("4r1k1/8/8/8/8/5n2/4P3/R3K2R w KQ - 0 1");
  EXPECT_EQ(texts(generate(b).noisy), Texts{"e2f3"});
  EXPECT_EQ(texts(generate(b).quiet), (Texts{"e1d1", "e1f1", "e1d2", "e1f2"}));
  // A slider check: captures of the checker, interpositions, king steps.
  b = boardOf("4k3/8/8/b7/8/8/2P5/RN2K3 w - - 0 1");
  EXPECT_EQ(texts(generate(b).noisy), Texts{"a1a5"});
  EXPECT_EQ(texts(generate(b).quiet), (Texts{"c2c3", "b1d2", "b1c3", "e1d1", "e1f1", "e1d2", "e1e2", "e1f2"}));
}

bool isLegal(Board b, Move move) {
  Move moves[MAX_MOVES];
  const int count = genAllLegalMoves(&b, moves);
  return std::count(moves, moves + count, move) == 1;
}

TEST_F(MoveGen, PseudoLegalMovesThatLegalityRemoves) {
  // En passant that opens the rank to the king.
  Board b = boardOf("8/8/8/8/k2Pp2R/8/8/4K3 b - d3 0 1");
  const Move ep = makeMove(28, 19, ENPASS_MOVE);
  EXPECT_EQ(generate(b).noisy.front(), ep);
  EXPECT_FALSE(isLegal(b, ep));
  // No pawn beside the pushed one: no en-passant move.
  b = boardOf("4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1");
  EXPECT_EQ(b.epSquare, 20);
  EXPECT_EQ(generate(b).noisy.size(), 0u);
  // Castling through an attacked square is not generated; onto one it is, but is illegal.
  const Move castle = makeMove(4, 7, CASTLE_MOVE);
  b = boardOf("4k3/8/8/8/8/8/5r2/4K2R w K - 0 1");
  const std::vector<Move> quiet = generate(b).quiet;
  EXPECT_EQ(std::count(quiet.begin(), quiet.end(), castle), 0);
  EXPECT_FALSE(moveIsPseudoLegal(&b, castle));
  b = boardOf("4k3/8/8/8/8/8/6r1/4K2R w K - 0 1");
  EXPECT_EQ(generate(b).quiet.back(), castle);
  EXPECT_TRUE(moveIsPseudoLegal(&b, castle));
  EXPECT_FALSE(isLegal(b, castle));
}

TEST_F(MoveGen, PseudoLegalityRejects) {
  const Board start = boardOf(StartFEN);
  const Board promo = boardOf("4k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
  const Board checked = boardOf("4k3/8/8/8/8/8/4q3/R3K2R w KQ - 0 1");
  const Board ep = boardOf("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
  struct {
    const Board* board;
    Move move;
    const char* why;
  } cases[] = {
      {&start, NONE_MOVE, "no move"},
      {&start, NULL_MOVE, "null move"},
      {&start, makeMove(52, 36, NORMAL_MOVE), "opponent's pawn"},
      {&start, makeMove(20, 28, NORMAL_MOVE), "empty square"},
      {&start, makeMove(6, 21, NORMAL_MOVE | PROMOTE_TO_QUEEN), "knight move with promotion bits"},
      {&start, makeMove(6, 21, PROMOTION_MOVE | PROMOTE_TO_QUEEN), "knight promotion"},
      {&start, makeMove(12, 28, ENPASS_MOVE), "en passant without a square"},
      {&start, makeMove(0, 8, NORMAL_MOVE), "rook onto its own pawn"},
      {&start, makeMove(12, 36, NORMAL_MOVE), "pawn three steps"},
      {&promo, makeMove(49, 57, NORMAL_MOVE), "pawn onto the last rank without promotion"},
      {&promo, makeMove(49, 57, ENPASS_MOVE | PROMOTE_TO_QUEEN), "en passant with promotion bits"},
      {&start, makeMove(12, 20, PROMOTION_MOVE | PROMOTE_TO_QUEEN), "promotion on a middle rank"},
      {&ep, makeMove(36, 45, ENPASS_MOVE), "en passant to the wrong square"},
      {&ep, makeMove(36, 43, NORMAL_MOVE), "en passant written as a normal move"},
      {&checked, makeMove(4, 7, CASTLE_MOVE), "castling out of check"},
      {&checked, makeMove(4, 7, CASTLE_MOVE | PROMOTE_TO_ROOK), "castling with promotion bits"},
  };
  for (auto& c : cases) EXPECT_FALSE(moveIsPseudoLegal(c.board, c.move)) << c.why;
  EXPECT_TRUE(moveIsPseudoLegal(&promo, makeMove(49, 57, PROMOTION_MOVE | PROMOTE_TO_KNIGHT)));
  EXPECT_TRUE(moveIsPseudoLegal(&ep, makeMove(36, 43, ENPASS_MOVE)));
}

// Sixteen pieces a side keep every list within MAX_MOVES: the record of legal moves in a
// reachable position, and a crowd of fifteen queens placed for the most pseudo-legal moves.
TEST_F(MoveGen, CrowdedBoardsFitAMoveList) {
  Board record = boardOf("R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1");
  EXPECT_EQ(perft(&record, 1), 218u);
  for (const Board& b : {record, boardOf("Q4Qnk/3Q2pp/1Q4Q1/4Q3/Q1Q4Q/Q4Q1Q/3Q4/KQ4Q1 w - - 0 1")}) {
    const Lists l = generate(b);
    EXPECT_LE(l.noisy.size() + l.quiet.size(), size_t(MAX_MOVES)) << fenOf(b);
  }
}

TEST_F(MoveGen, MoveText) {
  EXPECT_EQ(moveText(makeMove(4, 7, CASTLE_MOVE), 0), "e1g1");
  EXPECT_EQ(moveText(makeMove(4, 7, CASTLE_MOVE), 1), "e1h1");
  EXPECT_EQ(moveText(makeMove(60, 56, CASTLE_MOVE), 0), "e8c8");
  EXPECT_EQ(moveText(makeMove(52, 60, PROMOTION_MOVE | PROMOTE_TO_KNIGHT)), "e7e8n");
  EXPECT_EQ(moveText(makeMove(52, 61, PROMOTION_MOVE | PROMOTE_TO_QUEEN)), "e7f8q");
  EXPECT_EQ(moveText(makeMove(12, 28, NORMAL_MOVE)), "e2e4");
  Board start = boardOf(StartFEN);
  EXPECT_EQ(perft(&start, 0), 1u);
  EXPECT_EQ(perft(&start, 2), 400u);
}

}  // namespace
