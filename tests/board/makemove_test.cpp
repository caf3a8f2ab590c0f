#include <memory>

#include "board_support.h"
#include "search/thread.h"

namespace {

class MakeMove : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initEngineTables(); }
};

// Plays every pseudo-legal move, and the null move where allowed, at every node of the
// tree: after each make the board must agree with a recomputation and with a fresh read
// of its own FEN, the search's shortcut legality test with the full one, and each unmake
// must restore the board byte for byte.
void walk(Board* board, int depth) {
  if (!board->checkers) {
    const Board before = *board;
    Undo undo;
    applyNullMove(board, &undo);
    expectConsistent(*board);
    revertNullMove(board, &undo);
    ASSERT_TRUE(sameBoard(*board, before)) << "null move in " << fenOf(before);
  }
  Move moves[MAX_MOVES];
  int count = genAllNoisyMoves(board, moves);
  count += genAllQuietMoves(board, moves + count);
  for (int i = 0; i < count && !::testing::Test::HasFailure(); i++) {
    const Board before = *board;
    const uint64_t predicted = hashAfterMove(board, moves[i]);
    Undo undo;
    applyMove(board, moves[i], &undo);
    expectConsistent(*board);
    // The early key is exact for every move without side effects on the key.
    if (moveType(moves[i]) == NORMAL_MOVE && board->epSquare == -1 && board->castlingRooks == before.castlingRooks) {
      EXPECT_EQ(predicted, board->hash) << fenOf(before) << " " << moveText(moves[i], 1);
    }
    EXPECT_EQ(madeMoveWasLegal(board, moves[i], undo.checkers), moveWasLegal(board))
        << fenOf(before) << " " << moveText(moves[i], 1);
    if (moveWasLegal(board)) {
      Board fresh;
      ASSERT_TRUE(boardFromFEN(&fresh, fenOf(*board).c_str(), board->chess960)) << fenOf(*board);
      EXPECT_EQ(fresh.hash, board->hash) << fenOf(*board);
      EXPECT_EQ(fresh.pawnKingHash, board->pawnKingHash);
      EXPECT_EQ(fresh.psqtScore, board->psqtScore);
      EXPECT_EQ(fresh.castlingRooks, board->castlingRooks);
      if (depth > 1) walk(board, depth - 1);
    }
    revertMove(board, moves[i], &undo);
    ASSERT_TRUE(sameBoard(*board, before)) << fenOf(before) << " " << moveText(moves[i], 1);
  }
}

TEST_F(MakeMove, TreesUnmakeExactlyAndKeepDerivedFields) {
  const std::vector<PerftCase> suite = perftSuite();
  // The classic positions (castling, promotions, en passant, pins) and a spread of
  // Chess960 and random-walk ones.
  for (size_t i : {0, 1, 2, 3, 4, 5, 6, 40, 47, 61, 63, 67, 75, 77, 82}) {
    ASSERT_LT(i, suite.size());
    Board board = boardOf(suite[i].fen);
    walk(&board, 3);
    if (HasFailure()) FAIL() << suite[i].fen;
  }
}

Board after(const char* fen, std::initializer_list<const char*> moves, int chess960 = 0) {
  Board board = boardOf(fen, chess960);
  Undo undo;
  for (const char* text : moves) {
    const Move move = findMove(&board, text);
    EXPECT_NE(move, NONE_MOVE) << text;
    applyMove(&board, move, &undo);
  }
  return board;
}

TEST_F(MakeMove, EnPassantSquareOnlyWhenACaptureIsPossible) {
  EXPECT_EQ(after(StartFEN, {"e2e4"}).epSquare, -1);
  const Board b = after("4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1", {"e2e4"});
  EXPECT_EQ(b.epSquare, 20);
  EXPECT_EQ(b.hash, boardOf("4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1").hash);
  const Board captured = after("4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1", {"e2e4", "d4e3"});
  EXPECT_EQ(fenOf(captured), "4k3/8/8/8/8/4p3/8/4K3 w - - 0 2");
  EXPECT_EQ(captured.pawnKingHash, boardOf(fenOf(captured)).pawnKingHash);
}

TEST_F(MakeMove, CastlingRightsFollowRooksAndKings) {
  const char* fen = "r3k2r/1P6/8/8/8/8/8/R3K2R w KQkq - 0 1";
  struct {
    std::initializer_list<const char*> moves;
    const char* rights;
  } cases[] = {
      {{"h1h2"}, "Qkq"},  {{"e1e2"}, "kq"}, {{"h1h8"}, "Qq"},
      {{"b7a8q"}, "KQk"}, {{"e1g1"}, "kq"}, {{"a1a2", "a8a7", "a2a1"}, "Kk"},
  };
  for (auto& c : cases) {
    const std::string f = fenOf(after(fen, c.moves));
    const size_t at = f.find(' ', f.find(' ') + 1) + 1;
    EXPECT_EQ(f.substr(at, f.find(' ', at) - at), c.rights) << *c.moves.begin();
  }
}

TEST_F(MakeMove, CastlingPlacesKingAndRook) {
  const Board before = boardOf("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 1");
  const Board b = after("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 1", {"e1g1"});
  EXPECT_EQ(fenOf(b), "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 4 1");
  EXPECT_EQ(b.pawnKingHash ^ before.pawnKingHash,
            ZobristKeys[makePiece(KING, WHITE)][4] ^ ZobristKeys[makePiece(KING, WHITE)][6]);
  // Chess960: the king on f1 steps to g1, the h1 rook jumps to f1.
  const Board c = after("4k3/8/8/8/8/8/8/5K1R w H - 0 1", {"f1h1"});
  EXPECT_EQ(fenOf(c), "4k3/8/8/8/8/8/8/5RK1 b - - 1 1");
  // The king already on its target: only the rook moves.
  const Board d = after("4k3/8/8/8/8/8/8/R1K5 w A - 0 1", {"c1a1"});
  EXPECT_EQ(fenOf(d), "4k3/8/8/8/8/8/8/2KR4 b - - 1 1");
}

TEST_F(MakeMove, MoveCountersAdvance) {
  EXPECT_EQ(after(StartFEN, {"g1f3"}).fullmoveNumber, 1);
  const Board b = after(StartFEN, {"g1f3", "g8f6"});
  EXPECT_EQ(b.fullmoveNumber, 2);
  EXPECT_EQ(b.halfmoveClock, 2);
  EXPECT_EQ(b.historyLength, 2);
  EXPECT_EQ(b.hashHistory[0], boardOf(StartFEN).hash);
  EXPECT_EQ(after(StartFEN, {"g1f3", "e7e5"}).halfmoveClock, 0);
}

struct ThreadFixture {
  std::unique_ptr<Thread> thread = std::make_unique<Thread>();
  ThreadFixture() {
    thread->playedMoves = thread->playedMoveStack + 4;
    thread->movedPieces = thread->movedPieceStack + 4;
    thread->staticEvals = thread->staticEvalStack + 4;
  }
};

TEST_F(MakeMove, SearchMakeKeepsOnlyLegalMoves) {
  ThreadFixture f;
  Thread* t = f.thread.get();
  // The bishop on d2 is pinned by the queen on a5.
  Board b = boardOf("4k3/8/8/q7/8/8/3B4/4K3 w - - 0 1");
  const Board before = b;
  EXPECT_EQ(apply(t, &b, makeMove(11, 20, NORMAL_MOVE)), 0);
  EXPECT_TRUE(sameBoard(b, before));
  EXPECT_EQ(t->height, 0);

  const Move block = makeMove(11, 25, NORMAL_MOVE);  // d2b4 stays on the pin line
  ASSERT_EQ(apply(t, &b, block), 1);
  EXPECT_EQ(t->height, 1);
  EXPECT_EQ(t->playedMoves[0], block);
  EXPECT_EQ(t->movedPieces[0], BISHOP);
  ASSERT_EQ(apply(t, &b, NULL_MOVE), 1);
  EXPECT_EQ(t->height, 2);
  EXPECT_EQ(b.turn, WHITE);
  EXPECT_EQ(b.fullmoveNumber, 2);
  expectConsistent(b);
  revert(t, &b, NULL_MOVE);
  revert(t, &b, block);
  EXPECT_EQ(t->height, 0);
  EXPECT_TRUE(sameBoard(b, before));
}

TEST_F(MakeMove, NullMoveDropsTheEnPassantSquare) {
  Board b = boardOf("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
  const Board before = b;
  Undo undo;
  applyNullMove(&b, &undo);
  EXPECT_EQ(b.epSquare, -1);
  EXPECT_EQ(b.hash, boardOf("4k3/8/8/3pP3/8/8/8/4K3 b - - 1 1").hash);
  EXPECT_EQ(b.halfmoveClock, 1);
  revertNullMove(&b, &undo);
  EXPECT_TRUE(sameBoard(b, before));
}

}  // namespace
