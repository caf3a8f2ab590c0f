#include <fstream>
#include <sstream>

#include "datagen_support.h"
#include "record.h"

namespace {

std::vector<std::string> perftFens() {
  std::ifstream in(VELMORAN_TEST_DATA "/perft.epd");
  std::vector<std::string> fens;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) fens.push_back(line.substr(0, line.find(';')));
  return fens;
}

void expectSamePosition(const Board& a, const Board& b, const std::string& fen) {
  EXPECT_EQ(0, std::memcmp(a.squares, b.squares, sizeof a.squares)) << fen;
  EXPECT_EQ(a.castlingRooks, b.castlingRooks) << fen;
  EXPECT_EQ(a.turn, b.turn) << fen;
  EXPECT_EQ(a.epSquare, b.epSquare) << fen;
  EXPECT_EQ(a.halfmoveClock, b.halfmoveClock) << fen;
  EXPECT_EQ(a.fullmoveNumber, b.fullmoveNumber) << fen;
  EXPECT_EQ(a.hash, b.hash) << fen;
}

TEST(Record, PositionsSurviveThePackedForm) {
  // Standard and Chess960 castling, promotions and checks occur in the suite; en passant
  // squares for both sides come on top.
  std::vector<std::string> fens = perftFens();
  fens.push_back("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w Kq e6 0 2");
  fens.push_back("rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3");
  ASSERT_GT(fens.size(), 50u);
  datagenThreads();
  int chess960 = 0, enpass = 0;
  for (const std::string& fen : fens) {
    Board board, back;
    ASSERT_TRUE(boardFromFEN(&board, fen.c_str(), 0)) << fen;
    const RecordFields fields = unpackRecord(packRecord(&board, -123, 2));
    EXPECT_EQ(fields.whiteScore, -123);
    EXPECT_EQ(fields.whiteResult, 2);
    const std::string text = recordFEN(fields);
    ASSERT_TRUE(boardFromFEN(&back, text.c_str(), 0)) << fen << " came back as " << text;
    expectSamePosition(board, back, fen);
    EXPECT_EQ(back.chess960, board.chess960) << fen;
    chess960 += board.chess960;
    enpass += board.epSquare >= 0;
  }
  EXPECT_GT(chess960, 0);
  EXPECT_GT(enpass, 0);
}

TEST(Record, BytesFollowTheDocumentedLayout) {
  datagenThreads();
  Board board;
  ASSERT_TRUE(boardFromFEN(&board, "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w Kq e6 0 2", 0));
  const PackedRecord r = packRecord(&board, -300, 0);
  const uint8_t expected[RECORD_BYTES] = {
      0xFF, 0xEF, 0x00, 0x10, 0x10, 0x00, 0xEF, 0xFF,  // occupancy, a1 = bit 0
      0x13, 0x42, 0x25, 0x61,                          // R N B Q K B N on rank 1, then the castling rook h1
      0x00, 0x00, 0x00, 0x00,                          // White's pawns a2..h2 but e2, and e4
      0x88, 0x88, 0x88, 0x88,                          // Black's pawns e5, a7..h7 but e7
      0x9E, 0xCA, 0xAD, 0xB9,                          // the castling rook a8, then n b q k b n r
      0x2C, 0x00, 0x02, 0x00, 0xD4, 0xFE, 0x00, 0x00,  // e6 with White to move, clocks, -300, Black won
  };
  EXPECT_EQ(0, std::memcmp(r.data(), expected, RECORD_BYTES));
}

TEST(Record, ScoresAndCountersAreClampedToTheirFields) {
  datagenThreads();
  Board board;
  ASSERT_TRUE(boardFromFEN(&board, "8/8/4k3/8/8/3RK3/8/8 b - - 300 70000", 0));
  const RecordFields f = unpackRecord(packRecord(&board, 40000, 1));
  EXPECT_EQ(f.whiteScore, 32767);
  EXPECT_EQ(f.halfmoveClock, 255);
  EXPECT_EQ(f.turn, BLACK);
  EXPECT_EQ(f.epSquare, -1);
  EXPECT_EQ(unpackRecord(packRecord(&board, -40000, 1)).whiteScore, -32768);
}

}  // namespace
