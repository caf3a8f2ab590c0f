// The 32-byte training record: a packed board with its search score and game result.
// Layout (little-endian), as documented in README.md:
//   0  u64 occupancy            squares with a piece, bit s = square s (a1 = 0)
//   8  u8[16] pieces            4 bits per occupied square in ascending square order,
//                               piece k in the low nibble of byte k/2 when k is even;
//                               bits 0-2 type (0-5 pawn..king, 6 a rook that may still
//                               castle), bit 3 set for Black
//   24 u8 side and en passant   bit 7 set with Black to move; bits 0-6 the en-passant
//                               square, 64 when there is none
//   25 u8 halfmove clock        (capped at 255)
//   26 u16 fullmove number
//   28 i16 score                centipawns, White's view
//   30 u8 result                0 Black won, 1 draw, 2 White won
//   31 u8 unused, zero
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "board/board.h"

constexpr int RECORD_BYTES = 32;
constexpr int RECORD_CASTLING_ROOK = 6;
constexpr int RECORD_NO_ENPASS = 64;
constexpr int RECORD_RESULT_OFFSET = 30;

using PackedRecord = std::array<uint8_t, RECORD_BYTES>;

// A record's fields, read back.
struct RecordFields {
  uint64_t occupancy;
  uint8_t pieces[32];  // per occupied square in ascending order: type | 8 for Black
  int count;           // occupied squares
  int turn;
  int epSquare;  // -1 when none
  int halfmoveClock;
  int fullmoveNumber;
  int whiteScore;
  int whiteResult;  // 0, 1, 2
};

// whiteResult 0, 1 or 2; the score is clamped to the i16 range.
PackedRecord packRecord(const Board* board, int whiteScore, int whiteResult);
RecordFields unpackRecord(const PackedRecord& record);
// The position in FEN, castling rights named by the rooks' files.
std::string recordFEN(const RecordFields& fields);

// "1.0", "0.5", "0.0" as 2, 1, 0; -1 for anything else.
int resultFromText(const std::string& text);
