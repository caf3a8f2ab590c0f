// The arbiter's end-of-game rules and move text, on positions whose verdict is
// known from the rules of chess.
#include <gtest/gtest.h>

#include <sstream>

#include "game.h"

namespace {

// Checks three answers about a position: whether the game is over and why, how a move is written,
// and which move text is accepted. The cases stand in tables of FEN strings, and the tests walk
// them through a shared fixture. setPosition loads a case into pos, findMove turns coordinate text
// into a legal move, and ruleState or moveToSan gives the answer to compare. The engine tables
// have to be initialised before any of this.
const char* const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

class Rules : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, since the tables serve all the tests.
  static void SetUpTestSuite() { initEngineTables(); }

  // Plays the moves one by one; every one but the last must leave the game going.
  RuleState play(const std::string& fen, const std::string& moves) {
    EXPECT_TRUE(setPosition(pos, fen)) << fen;
    std::istringstream in(moves);
    // Judged before any move, so a case with an empty move list returns the verdict on the
    // position as set, as in "stalemate on the board".
    RuleState state = ruleState(pos);
    for (std::string token; in >> token;) {
      // Looks at the state left by the previous move, so an early end is reported here, while the
      // state after the last move goes to the caller unchecked.
      EXPECT_EQ(state, RuleState::Ongoing) << "before " << token;
      Move move = findMove(pos, token);
      EXPECT_NE(move, NONE_MOVE) << token;
      // EXPECT_NE does not stop the function, so this return keeps NONE_MOVE from reaching
      // playMove.
      if (move == NONE_MOVE) return state;
      playMove(pos, move);
      state = ruleState(pos);
    }
    return state;
  }

  // Reused from case to case within a test. The repetition cases hold only if setPosition also
  // drops the earlier history: "twice is not enough" follows a threefold from the same start
  // position.
  GamePosition pos;
};

struct RuleCase {
  const char* what;
  const char* fen;
  const char* moves;
  RuleState expected;
};

// The fifth FEN field counts half-moves, so from 99 one quiet move reaches 100, while a pawn move
// or capture goes back to 0. For repetition the position as set counts too: in the threefold case
// the start position stands after 0, 8 and 16 half-moves. In the castling case the pieces stand
// alike after 0, 4 and 8, but the first still has the right to castle, which leaves two equal
// positions.
const RuleCase RuleCases[] = {
    {"fool's mate", StartFen, "f2f3 e7e5 g2g4 d8h4", RuleState::Checkmate},
    {"mate on the hundredth half-move beats the fifty-move rule", "7k/8/6K1/8/8/8/8/R7 w - - 99 80", "a1a8",
     RuleState::Checkmate},
    {"stalemate on the board", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "", RuleState::Stalemate},
    {"stalemate by a move", "7k/8/6K1/8/8/8/8/5Q2 w - - 0 1", "f1f7", RuleState::Stalemate},
    {"fifty moves", "7k/8/8/8/8/8/8/R6K w - - 99 80", "a1a2", RuleState::FiftyMoves},
    {"a pawn move on the hundredth half-move resets the count", "7k/8/8/8/8/8/P7/R6K w - - 99 80", "a2a3",
     RuleState::Ongoing},
    {"a capture on the hundredth half-move resets the count", "7k/8/8/8/8/8/r7/R6K w - - 99 80", "a1a2",
     RuleState::Ongoing},
    // The start position comes back a third time by two different routes.
    {"threefold through different move orders", StartFen,
     "g1f3 g8f6 b1c3 b8c6 f3g1 f6g8 c3b1 c6b8 b1c3 b8c6 g1f3 g8f6 c3b1 c6b8 f3g1 f6g8", RuleState::Repetition},
    {"twice is not enough", StartFen, "g1f3 g8f6 f3g1 f6g8", RuleState::Ongoing},
    // After e2e4 no black pawn can take en passant, so that position is the one
    // the knights later restore.
    {"an en-passant square nobody can use does not count", StartFen, "e2e4 g8f6 g1f3 f6g8 f3g1 g8f6 g1f3 f6g8 f3g1",
     RuleState::Repetition},
    // Here it can: the position after e2e4 differs, and two returns are not three.
    {"a usable en-passant capture makes a different position", "4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1",
     "e2e4 e8d8 e1d1 d8e8 d1e1 e8d8 e1d1 d8e8 d1e1", RuleState::Ongoing},
    {"losing the castling right makes a different position", "r3k3/8/8/8/8/8/8/4K3 b q - 0 1",
     "a8b8 e1d1 b8a8 d1e1 a8b8 e1d1 b8a8 d1e1", RuleState::Ongoing},
    {"capturing the last piece", "4k3/8/8/8/8/8/3r4/4K3 w - - 0 1", "e1d2", RuleState::InsufficientMaterial},
};

TEST_F(Rules, EndOfGameOnKnownPositions) {
  for (const RuleCase& c : RuleCases) EXPECT_EQ(play(c.fen, c.moves), c.expected) << c.what;
}

// In the table, dead is true for bare kings, a single minor piece, and bishops that all stand on
// one colour, whichever side owns them. It is false wherever some sequence of moves could still
// mate, even if mate cannot be forced.
struct MaterialCase {
  const char* what;
  const char* fen;
  bool dead;
};

// a1 is a dark square; so are c1, e3 and f8, while f1 and g8 are light.
const MaterialCase MaterialCases[] = {
    {"bare kings", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", true},
    {"king and bishop", "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", true},
    {"king and knight", "4k3/8/8/8/8/8/8/1N2K3 b - - 0 1", true},
    {"bishops on one colour", "4kb2/8/8/8/8/8/8/2B1K3 w - - 0 1", true},
    {"two bishops of one side on one colour", "4k3/8/8/8/8/4B3/8/2B1K3 w - - 0 1", true},
    {"the bishop pair", "4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", false},
    {"bishops on both colours", "4k1b1/8/8/8/8/8/8/2B1K3 w - - 0 1", false},
    {"two knights can still mate", "4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", false},
    {"knight against knight", "4k1n1/8/8/8/8/8/8/1N2K3 w - - 0 1", false},
    {"bishop against knight", "4k1n1/8/8/8/8/8/8/2B1K3 w - - 0 1", false},
    {"a pawn", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", false},
    {"a rook", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", false},
};

TEST_F(Rules, InsufficientMaterial) {
  for (const MaterialCase& c : MaterialCases) {
    ASSERT_TRUE(setPosition(pos, c.fen)) << c.what;
    // A false row asks just for some other verdict, not for Ongoing.
    EXPECT_EQ(ruleState(pos) == RuleState::InsufficientMaterial, c.dead) << c.what;
  }
}

struct SanCase {
  const char* fen;
  const char* uci;
  const char* san;
};

// The origin is given by file if that is enough (Nbd2), by rank if the rivals share the file
// (R1a3), and by both in Qh4e1, where the queen on e4 shares the rank and the one on h1 the file.
// A queen on e8 checks the king on a4 along the diagonal and earns a plus, while a knight there
// does not.
const SanCase SanCases[] = {
    {StartFen, "g1f3", "Nf3"},
    {StartFen, "e2e4", "e4"},
    {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1", "O-O"},
    {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1", "O-O-O"},
    {"4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", "b1d2", "Nbd2"},
    {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a1a3", "R1a3"},
    {"8/2k5/8/8/4Q2Q/8/K7/7Q w - - 0 1", "h4e1", "Qh4e1"},
    {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "exd6"},
    {"3r4/4P3/8/8/k7/8/8/4K3 w - - 0 1", "e7d8q", "exd8=Q"},
    {"8/4P3/8/8/k7/8/8/4K3 w - - 0 1", "e7e8q", "e8=Q+"},
    {"8/4P3/8/8/k7/8/8/4K3 w - - 0 1", "e7e8n", "e8=N"},
    {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2", "d8h4", "Qh4#"},
};

TEST_F(Rules, StandardAlgebraicNotation) {
  for (const SanCase& c : SanCases) {
    ASSERT_TRUE(setPosition(pos, c.fen)) << c.fen;
    Move move = findMove(pos, c.uci);
    ASSERT_NE(move, NONE_MOVE) << c.uci;
    // The board is still the one before the move, which moveToSan needs to find rival pieces and
    // captures. The check or mate sign describes the position after it.
    EXPECT_EQ(moveToSan(pos.board, move), c.san) << c.fen << " " << c.uci;
  }
}

TEST_F(Rules, OnlyLegalMoveTextIsAccepted) {
  ASSERT_TRUE(setPosition(pos, StartFen));
  // Among these are a move of the side not on turn (e7e5), a promotion letter on an ordinary move
  // (e2e4q), upper case, and castling through the pieces on f1 and g1.
  for (const char* token : {"", "e2e5", "e7e5", "e2", "e2e4q", "0000", "(none)", "E2E4", "e1g1"})
    EXPECT_EQ(findMove(pos, token), NONE_MOVE) << token;
}

}  // namespace
