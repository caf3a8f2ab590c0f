#include <random>

#include "board_support.h"

namespace {

class Fen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initEngineTables(); }
};

TEST_F(Fen, StartPosition) {
  const Board b = boardOf(StartFEN);
  expectConsistent(b);
  uint64_t pieceKeys = 0;
  for (int sq = 0; sq < 64; sq++) pieceKeys ^= ZobristKeys[b.squares[sq]][sq];
  EXPECT_EQ(b.hash,
            pieceKeys ^ ZobristCastleKeys[0] ^ ZobristCastleKeys[7] ^ ZobristCastleKeys[56] ^ ZobristCastleKeys[63]);
  EXPECT_EQ(b.castlingRooks, 0x8100000000000081ull);
  EXPECT_EQ(b.castlingMasks[4], ~b.colours[WHITE]);
  EXPECT_EQ(b.castlingMasks[0], ~1ull);
  EXPECT_EQ(b.castlingMasks[28], ~0ull);
  EXPECT_EQ(b.chess960, 0);
  EXPECT_EQ(b.epSquare, -1);
  EXPECT_EQ(b.fullmoveNumber, 1);
  EXPECT_EQ(b.psqtScore, 0);  // the start position is symmetric
  EXPECT_EQ(fenOf(b), StartFEN);
  EXPECT_TRUE(boardHasNonPawnMaterial(&b, WHITE));
}

TEST_F(Fen, TheFirstKeysFollowTheSeed) {
  // Re-running the generator from its seed must reproduce the key tables in order.
  uint64_t state = 1070372;
  auto next = [&state] {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
  };
  EXPECT_EQ(ZobristKeys[makePiece(PAWN, WHITE)][0], next());
  EXPECT_EQ(ZobristKeys[makePiece(PAWN, BLACK)][0], next());
  EXPECT_EQ(ZobristKeys[makePiece(PAWN, WHITE)][1], next());
  for (int i = 3; i < 768; i++) next();
  EXPECT_EQ(ZobristEnpassKeys[0], next());
  for (int i = 1; i < 8 + 64; i++) next();
  EXPECT_EQ(ZobristTurnKey, next());
  for (int row = 0; row < 32; row++) {
    if (row <= makePiece(KING, BLACK) && pieceColour(row) <= BLACK) continue;
    for (int sq = 0; sq < 64; sq++) ASSERT_EQ(ZobristKeys[row][sq], 0ull) << row;
  }
}

TEST_F(Fen, EverySuitePositionRoundTrips) {
  for (const PerftCase& c : perftSuite()) {
    const Board b = boardOf(c.fen);
    expectConsistent(b);
    EXPECT_EQ(fenOf(b), c.fen);
    EXPECT_EQ(fenOf(boardOf(fenOf(b), b.chess960)), c.fen);
  }
}

struct CastlingCase {
  const char* fen;
  int chess960;
  Bitboard rooks;
  int detected;
  const char* written;  // castling field of boardToFEN
};

TEST_F(Fen, CastlingLettersNameRooks) {
  const CastlingCase cases[] = {
      {StartFEN, 0, 0x8100000000000081ull, 0, "KQkq"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", 0, 0x8100000000000081ull, 0, "KQkq"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", 1, 0x8100000000000081ull, 1, "HAha"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkqK - 0 1", 0, 0x8100000000000001ull, 0, "Qkq"},
      {"1r3kr1/8/8/8/8/8/8/1R3KR1 w KQkq - 0 1", 0, 0x4200000000000042ull, 1, "GBgb"},
      {"1r3kr1/8/8/8/8/8/8/1R3KR1 w GBgb - 0 1", 0, 0x4200000000000042ull, 1, "GBgb"},
      // X-FEN: K and Q name the outermost rook on their side of the king, a file letter
      // an inner one; with no rook on the king's side K names nothing.
      {"4k3/8/8/8/8/8/8/1R1R1K1R w KD - 0 1", 0, 0x0000000000000088ull, 1, "HD"},
      {"4k3/8/8/8/8/8/8/1R1R1K1R w Q - 0 1", 0, 0x0000000000000002ull, 1, "B"},
      {"4k3/8/8/8/8/8/8/R1R3K1 w K - 0 1", 0, 0, 0, "-"},
      // A letter without its rook, or with the king off the back rank, is ignored.
      {"4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1", 0, 0, 0, "-"},
      {"4k3/8/8/8/8/8/4K3/R6R w KQ - 0 1", 0, 0, 0, "-"},
      {"r3k3/8/8/8/8/8/8/4K2R w KQkqCc - 0 1", 0, 0x0100000000000080ull, 0, "Kq"},
      // Rooks in the corners but the king off the e-file can only be written king-takes-rook.
      {"r1k4r/8/8/8/8/8/8/R1K4R w KQkq - 0 1", 0, 0x8100000000000081ull, 1, "HAha"},
  };
  for (const CastlingCase& c : cases) {
    const Board b = boardOf(c.fen, c.chess960);
    EXPECT_EQ(b.castlingRooks, c.rooks) << c.fen;
    EXPECT_EQ(b.chess960, c.detected) << c.fen;
    const std::string fen = fenOf(b);
    const size_t field = fen.find(' ', fen.find(' ') + 1) + 1;
    EXPECT_EQ(fen.substr(field, fen.find(' ', field) - field), c.written) << c.fen;
    expectConsistent(b);
  }
}

TEST_F(Fen, EnPassantAndCheckers) {
  // The square is kept when the pawn that passed it stands in front, capturable or not.
  Board b = boardOf("4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1");
  EXPECT_EQ(b.epSquare, 20);
  uint64_t without = boardOf("4k3/8/8/8/4P3/8/8/4K3 b - - 0 1").hash;
  EXPECT_EQ(b.hash, without ^ ZobristEnpassKeys[4]);
  // Squares nobody could have passed are dropped: wrong rank, no pawn, off the board.
  for (const char* ep : {"e6", "d3", "e4", "i3", "e", "e33", "-"}) {
    b = boardOf(std::string("4k3/8/8/8/4P3/8/8/4K3 b - ") + ep + " 0 1");
    EXPECT_EQ(b.epSquare, -1) << ep;
  }
  b = boardOf("4k3/8/8/8/1b6/8/8/4K3 w - - 0 1");
  EXPECT_EQ(b.checkers, 1ull << 25);
  b = boardOf("4k3/8/8/8/1b6/5n2/8/4K3 w - - 0 1");
  EXPECT_EQ(b.checkers, (1ull << 25) | (1ull << 21));
  b = boardOf("4k3/pppp4/8/8/8/8/8/4K3 w - - 0 1");
  EXPECT_FALSE(boardHasNonPawnMaterial(&b, BLACK));
}

TEST_F(Fen, MissingAndMalformedCountersTakeDefaults) {
  struct {
    const char* fen;
    int turn, ep, halfmove, fullmove;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", WHITE, -1, 0, 1},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b", BLACK, -1, 0, 1},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq", WHITE, -1, 0, 1},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 7", WHITE, -1, 7, 1},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - x y", WHITE, -1, 0, 1},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - -3 4x", WHITE, -1, 0, 1},
      {"  rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR   w  KQkq  -  12  34 moves e2e4", WHITE, -1, 12, 34},
      // A move list ends the fields, however few came before it.
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR moves e2e4 e7e5", WHITE, -1, 0, 1},
      {"3kr3/8/8/8/8/8/8/3K4 b moves d8c8", BLACK, -1, 0, 1},
  };
  for (auto& c : cases) {
    const Board b = boardOf(c.fen);
    EXPECT_EQ(b.turn, c.turn) << c.fen;
    EXPECT_EQ(b.epSquare, c.ep) << c.fen;
    EXPECT_EQ(b.halfmoveClock, c.halfmove) << c.fen;
    EXPECT_EQ(b.fullmoveNumber, c.fullmove) << c.fen;
    EXPECT_EQ(b.castlingRooks & ~0x8100000000000081ull, 0ull) << c.fen;
  }
}

TEST_F(Fen, TheLongestTextFitsItsBound) {
  const Board b = boardOf("rrrkrrrr/8/8/8/8/8/8/RRRKRRRR w ABCEFGHabcefgh - 99999999 99999999");
  EXPECT_EQ(b.castlingRooks, 0xF7000000000000F7ull);
  EXPECT_EQ(fenOf(b), "rrrkrrrr/8/8/8/8/8/8/RRRKRRRR w HGFECBAhgfecba - 1000000 1000000");
  EXPECT_LE(fenOf(b).size(), 120u);
}

TEST_F(Fen, RejectedTextLeavesTheBoardUntouched) {
  const char* bad[] = {
      "",
      "   ",
      "8/8/8/8/8/8/8/8 w - - 0 1",                                   // no kings
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1BNR w kq - 0 1",      // no White king
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBKKBNR w - - 0 1",       // two White kings
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1",     // seven squares
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq - 0 1",   // nine squares
      "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",    // a digit too large
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1",             // seven ranks
      "rnbqkbnr/pppppppp/8/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",  // nine ranks
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w KQkq - 0 1",   // trailing slash
      "rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",    // unknown letter
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN? w KQkq - 0 1",
      "4k2P/8/8/8/8/8/8/4K3 w - - 0 1",               // pawn on the eighth rank
      "4k3/8/8/8/8/8/8/p3K3 b - - 0 1",               // pawn on the first rank
      "4k3/8/8/8/8/N7/PPPPPPPP/RNBQKBNR w KQ - 0 1",  // seventeen White pieces
      "4k3/8/8/8/8/8/8/4R1K1 w - - 0 1",              // side not to move in check
      "4k3/8/8/8/8/8/8/4K1q1 b - - 0 1",
  };
  Board b = boardOf(KiwipeteFEN);
  const Board before = b;
  for (const char* fen : bad) {
    EXPECT_FALSE(boardFromFEN(&b, fen, 0)) << fen;
    EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0) << fen;
  }
}

// Random edits of real FENs must never fault (run it under the sanitizers); what is
// accepted must be a sound board that survives move generation and a FEN round trip.
TEST_F(Fen, MutatedTextIsRejectedOrSound) {
  const std::vector<PerftCase> suite = perftSuite();
  ASSERT_FALSE(suite.empty());
  const std::string alphabet = "pnbrqkPNBRQK0123456789/ -wbKQkqA HAhaeE3619\t\x7f\xff";
  std::mt19937 rng(20261222);
  auto pick = [&rng](size_t n) { return size_t(rng() % n); };
  const Board known = boardOf(KiwipeteFEN);
  int accepted = 0;
  for (int round = 0; round < 30000; round++) {
    std::string fen = suite[pick(suite.size())].fen;
    // Now and then plain noise instead of an edited FEN.
    if (pick(16) == 0) {
      fen.resize(pick(90));
      for (char& c : fen) c = alphabet[pick(alphabet.size())];
    }
    for (int edits = 1 + int(pick(4)); edits > 0; edits--) {
      const size_t at = pick(fen.size() + 1);
      const char c = pick(8) ? alphabet[pick(alphabet.size())] : char(rng());
      switch (pick(4)) {
        case 0: fen.insert(at, 1, c); break;
        case 1:
          if (at < fen.size()) fen[at] = c;
          break;
        case 2:
          if (at < fen.size()) fen.erase(at, 1 + pick(3));
          break;
        default: fen.resize(at); break;
      }
    }
    Board b = known;
    if (!boardFromFEN(&b, fen.c_str(), int(pick(2)))) {
      ASSERT_EQ(std::memcmp(&b, &known, sizeof b), 0) << fen;
      continue;
    }
    accepted++;
    expectConsistent(b);
    EXPECT_EQ(popcount(b.pieces[KING] & b.colours[WHITE]), 1) << fen;
    EXPECT_EQ(popcount(b.pieces[KING] & b.colours[BLACK]), 1) << fen;
    Move moves[MAX_MOVES];
    const int legal = genAllLegalMoves(&b, moves);
    EXPECT_EQ(uint64_t(legal), perft(&b, 1)) << fen;
    Board again;
    ASSERT_TRUE(boardFromFEN(&again, fenOf(b).c_str(), b.chess960)) << fen;
    EXPECT_EQ(fenOf(again), fenOf(b)) << fen;
    EXPECT_EQ(again.hash, b.hash) << fen;
    if (HasFailure()) return;
  }
  EXPECT_GT(accepted, 1000);
}

}  // namespace
