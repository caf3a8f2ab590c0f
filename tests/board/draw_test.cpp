/*
 * Tests the draw verdicts for repetition, the fifty-move rule and insufficient material. Short
 * scripted games cover the repetition cases, and fixed positions cover the other two rules. A long
 * random game then trims the board's key history after every move and compares the verdict with
 * one computed from a complete list of keys kept by the test.
 */
#include <random>

#include "board_support.h"

namespace {

class Draws : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initEngineTables(); }
};

// Plays moves given as text and, if height is given, counts them as plies below the search root.
// The undo data is dropped because nothing is taken back. A failed assertion leaves only this
// helper, not the calling test.
void play(Board* board, std::initializer_list<const char*> moves, int* height = nullptr) {
  for (const char* text : moves) {
    const Move move = findMove(board, text);
    ASSERT_NE(move, NONE_MOVE) << text;
    Undo undo;
    applyMove(board, move, &undo);
    if (height) ++*height;
  }
}

// A position that recurs within the searched line is drawn at its second occurrence; otherwise a
// third is needed. In the first case the position after g1f3 arises at plies 1 and 5, both below
// the root.
TEST_F(Draws, RepetitionCountsTheSearchLineOnceAndTheGameTwice) {
  struct {
    std::initializer_list<const char*> game, line;
    bool drawn;
    const char* why;
  } cases[] = {
      {{}, {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3"}, true, "repeated inside the line"},
      {{}, {"g1f3", "g8f6", "f3g1", "f6g8"}, false, "the root recurs once"},
      {{"g1f3", "g8f6"}, {"f3g1", "f6g8", "g1f3", "g8f6"}, false, "once before the root, once in the line"},
      {{"g1f3", "g8f6", "f3g1", "f6g8"}, {"g1f3", "g8f6", "f3g1", "f6g8"}, true, "the third occurrence"},
      {{"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8"}, {}, true, "threefold in the game"},
      {{"g1f3", "g8f6", "f3g1", "f6g8", "e2e4", "e7e5", "g1f3", "g8f6", "f3g1", "f6g8"},
       {},
       false,
       "twice since the pawn moves"},
  };
  for (auto& c : cases) {
    Board b = boardOf(StartFEN);
    int height = 0;
    play(&b, c.game);
    play(&b, c.line, &height);
    EXPECT_EQ(boardDrawnByRepetition(&b, height), c.drawn) << c.why;
    EXPECT_EQ(boardIsDrawn(&b, height), c.drawn) << c.why;
  }
}

TEST_F(Draws, FiftyMovesAndInsufficientMaterial) {
  // The rook keeps the material rule out of it, so only the clock separates 99 from 100.
  const Board waiting = boardOf("4k3/8/8/8/8/8/8/R3K3 w - - 99 80");
  const Board fifty = boardOf("4k3/8/8/8/8/8/8/R3K3 w - - 100 80");
  EXPECT_FALSE(boardIsDrawn(&waiting, 0));
  EXPECT_TRUE(boardIsDrawn(&fifty, 0));
  struct {
    const char* fen;
    bool drawn;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", true},     {"4k3/8/8/8/8/8/8/4KN2 w - - 0 1", true},
      {"4k3/8/8/8/8/8/8/4KB2 w - - 0 1", true},    {"4k3/8/8/8/8/8/8/3NKN2 w - - 0 1", true},
      {"4kn2/8/8/8/8/8/8/3NK3 b - - 0 1", false},  {"4kn2/8/8/8/8/8/8/4KB2 w - - 0 1", false},
      {"4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", false}, {"4k3/8/8/8/8/8/8/3NKB2 w - - 0 1", false},
      {"4k3/8/8/8/8/8/8/4KR2 w - - 0 1", false},   {"4k3/8/8/8/8/8/8/4KQ2 w - - 0 1", false},
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", false},  {"2n1kn2/8/8/8/8/8/8/4K3 w - - 0 1", true},
  };
  for (auto& c : cases) {
    const Board b = boardOf(c.fen);
    EXPECT_EQ(boardDrawnByInsufficientMaterial(&b), c.drawn) << c.fen;
  }
}

// Long games of mostly reversible shuffling, trimmed after every move the way the
// game board is: the history stays within its bound with room for a search line,
// and the draw verdict at every ply equals the one over the full, untrimmed game.
TEST_F(Draws, TrimmedHistoryKeepsEveryRepetition) {
  // The fixed seed makes every run play the same game, so the minimum counts at the end are
  // repeatable.
  std::mt19937 rng(7);
  std::vector<uint64_t> game;  // the key before every move since the last reset
  std::vector<Move> played;
  Board b = boardOf("r3k1nr/ppp2ppp/2n5/3pp3/3PP3/2N5/PPP2PPP/R3K1NR w KQkq - 0 1");
  int trims = 0, repetitions = 0, fifties = 0;
  for (int ply = 0; ply < 6000; ply++) {
    Move moves[MAX_MOVES];
    const int count = genAllLegalMoves(&b, moves);
    // Mate or stalemate: a new game starts, and the old keys and moves must go with the old one.
    if (count == 0) {
      b = boardOf("r3k1nr/ppp2ppp/2n5/3pp3/3PP3/2N5/PPP2PPP/R3K1NR w KQkq - 0 1");
      game.clear(), played.clear();
      continue;
    }
    // Mostly take back our own previous move, so positions recur.
    Move move = moves[rng() % count];
    if (played.size() >= 2 && rng() % 16) {
      // Two entries back is the same side's previous move; the last entry is the opponent's.
      const Move last = played[played.size() - 2];
      const Move back = makeMove(moveTo(last), moveFrom(last), NORMAL_MOVE);
      if (moveType(last) == NORMAL_MOVE && std::count(moves, moves + count, back)) move = back;
    }
    game.push_back(b.hash);
    played.push_back(move);
    Undo undo;
    applyMove(&b, move, &undo);
    const int before = b.historyLength;
    trimHashHistory(&b);
    trims += b.historyLength != before;
    ASSERT_LE(b.historyLength + 2 * MAX_PLY, HASH_HISTORY_SIZE);

    int matches = 0;
    const int length = int(game.size());
    // The current key is not in the list, so length - 2 is the latest position with the same side
    // to move. With length 10 and a clock of 4, indexes 8 and 6 are compared; 6 is the position
    // just after the last irreversible move.
    for (int i = length - 2; i >= 0 && i >= length - b.halfmoveClock; i -= 2) matches += game[i] == b.hash;
    const bool expected = b.halfmoveClock > 99 || matches >= 2;
    ASSERT_EQ(boardDrawnByFiftyMoveRule(&b) || boardDrawnByRepetition(&b, 0), expected) << "ply " << ply;
    // Counted only while the clock has not already decided the draw.
    repetitions += matches >= 2 && b.halfmoveClock <= 99;
    fifties += b.halfmoveClock > 99;
  }
  expectConsistent(b);
  // Without these minimums the test could pass without ever trimming or meeting a draw.
  EXPECT_GT(trims, 0);
  EXPECT_GT(repetitions, 100);
  EXPECT_GT(fifties, 0);
}

}  // namespace
