// Shared helpers of the board tests: one-time table set-up, FEN loading, the perft
// suite and an independent recomputation of a board's derived fields.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "eval/psqt.h"
#include "search/startup.h"

inline const char* StartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
inline const char* KiwipeteFEN = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

inline Board boardOf(const std::string& fen, int chess960 = 0) {
  initEngineTables();
  Board board;
  std::memset(&board, 0, sizeof board);
  EXPECT_TRUE(boardFromFEN(&board, fen.c_str(), chess960)) << fen;
  return board;
}

inline std::string moveText(Move move, int chess960 = 0) {
  char text[8];
  moveToString(move, text, chess960);
  return text;
}

// The legal move whose text is given; NONE_MOVE if there is none.
inline Move findMove(Board* board, const std::string& text) {
  Move moves[MAX_MOVES];
  const int count = genAllLegalMoves(board, moves);
  for (int i = 0; i < count; i++)
    if (moveText(moves[i], board->chess960) == text) return moves[i];
  return NONE_MOVE;
}

struct PerftCase {
  std::string fen;
  std::vector<uint64_t> counts;  // counts[d - 1] is the count at depth d
};

// Fails the calling test when the file is missing or holds no case.
inline std::vector<PerftCase> perftSuite() {
  static const char* const path = VELMORAN_TEST_DATA "/perft.epd";
  std::vector<PerftCase> suite;
  std::ifstream in(path);
  if (!in) ADD_FAILURE() << "cannot open " << path;
  for (std::string line; std::getline(in, line);) {
    const size_t cut = line.find(';');
    if (cut == std::string::npos) continue;
    PerftCase c{line.substr(0, line.find_last_not_of(' ', cut - 1) + 1), {}};
    for (size_t at = cut; at != std::string::npos; at = line.find(';', at + 1))
      c.counts.push_back(std::stoull(line.substr(line.find(' ', at) + 1)));
    suite.push_back(c);
  }
  if (in && suite.empty()) ADD_FAILURE() << "no perft case in " << path;
  return suite;
}

// Checks the placement tables against each other and the keys, score and checkers
// against their definitions, all computed from the squares alone.
inline void expectConsistent(const Board& b) {
  Bitboard pieces[6] = {}, colours[2] = {};
  uint64_t hash = 0, pawnKingHash = 0;
  int psqt = 0;
  for (int sq = 0; sq < 64; sq++) {
    const int piece = b.squares[sq];
    if (piece == EMPTY) continue;
    ASSERT_LE(pieceType(piece), KING);
    ASSERT_LE(pieceColour(piece), BLACK);
    pieces[pieceType(piece)] |= 1ull << sq;
    colours[pieceColour(piece)] |= 1ull << sq;
    hash ^= ZobristKeys[piece][sq];
    if (pieceType(piece) == PAWN || pieceType(piece) == KING) pawnKingHash ^= ZobristKeys[piece][sq];
    psqt = int(uint32_t(psqt) + uint32_t(PSQT[piece][sq]));
  }
  if (b.turn == BLACK) hash ^= ZobristTurnKey;
  for (Bitboard rooks = b.castlingRooks; rooks;) hash ^= ZobristCastleKeys[poplsb(&rooks)];
  if (b.epSquare != -1) hash ^= ZobristEnpassKeys[b.epSquare % 8];

  for (int t = PAWN; t <= KING; t++) EXPECT_EQ(b.pieces[t], pieces[t]) << "type " << t;
  EXPECT_EQ(b.colours[WHITE], colours[WHITE]);
  EXPECT_EQ(b.colours[BLACK], colours[BLACK]);
  EXPECT_EQ(b.hash, hash);
  EXPECT_EQ(b.pawnKingHash, pawnKingHash);
  EXPECT_EQ(b.psqtScore, psqt);
  EXPECT_EQ(b.castlingRooks & ~(b.pieces[ROOK] & (Ranks[0] | Ranks[7])), 0ull);
  const int king = getlsb(b.pieces[KING] & b.colours[b.turn]);
  EXPECT_EQ(b.checkers, allAttackersToSquare(&b, colours[WHITE] | colours[BLACK], king) & colours[!b.turn]);
}

// Byte equality of two boards, ignoring history keys at and beyond historyLength.
inline bool sameBoard(const Board& a, const Board& b) {
  const size_t head = offsetof(Board, hashHistory);
  return !std::memcmp(&a, &b, head) && a.historyLength == b.historyLength &&
         !std::memcmp(a.hashHistory, b.hashHistory, sizeof(uint64_t) * a.historyLength) && a.thread == b.thread;
}
