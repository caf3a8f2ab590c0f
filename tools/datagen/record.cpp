/*
 * Converts between a board, a fixed 32-byte record and FEN text. The occupancy gives the squares,
 * and the piece codes follow in the order in which poplsb yields them, so packing and reading must
 * walk the bits alike. Multi-byte fields are assembled byte by byte or copied directly on
 * little-endian machines, which keeps the format independent of the host.
 */
#include "record.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

void putLittle(PackedRecord* r, int offset, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; i++) (*r)[offset + i] = uint8_t(value >> (8 * i));
}

uint64_t getLittle(const PackedRecord& r, int offset, int bytes) {
  uint64_t value = 0;
  // Copying fewer than eight bytes fills the low end of the zeroed value, which holds just for
  // little-endian hosts; others take the loop.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, r.data() + offset, bytes);
    return value;
  }
  for (int i = 0; i < bytes; i++) value |= uint64_t(r[offset + i]) << (8 * i);
  return value;
}

constexpr int BlackBit = 8;
constexpr int TurnBit = 0x80;

}  // namespace

PackedRecord packRecord(const Board* board, int whiteScore, int whiteResult) {
  PackedRecord r{};
  const Bitboard occupied = board->colours[WHITE] | board->colours[BLACK];
  putLittle(&r, 0, occupied, 8);
  int k = 0;
  for (Bitboard left = occupied; left; k++) {
    const int sq = poplsb(&left);
    const int piece = board->squares[sq];
    // Castling rights have no field of their own; they live in the rook's code. A black rook that
    // may castle is 6 | 8 = 14, and as the sixth piece (k = 5) it goes to the high nibble of byte
    // 10.
    int code = testBit(board->castlingRooks, sq) ? RECORD_CASTLING_ROOK : pieceType(piece);
    if (pieceColour(piece) == BLACK) code |= BlackBit;
    r[8 + k / 2] |= uint8_t(code << (4 * (k % 2)));
  }
  r[24] = uint8_t((board->turn == BLACK ? TurnBit : 0) | (board->epSquare < 0 ? RECORD_NO_ENPASS : board->epSquare));
  r[25] = uint8_t(std::min(board->halfmoveClock, 255));
  putLittle(&r, 26, uint16_t(std::clamp(board->fullmoveNumber, 0, 65535)), 2);
  // Stored in two's complement: -150 becomes 0xFF6A, written as 6A FF. The int16_t cast in
  // unpackRecord restores the sign.
  putLittle(&r, 28, uint16_t(int16_t(std::clamp(whiteScore, -32768, 32767))), 2);
  r[RECORD_RESULT_OFFSET] = uint8_t(whiteResult);
  return r;
}

RecordFields unpackRecord(const PackedRecord& r) {
  RecordFields f{};
  f.occupancy = getLittle(r, 0, 8);
  f.count = popcount(f.occupancy);
  for (int k = 0; k < f.count && k < 32; k++) f.pieces[k] = (r[8 + k / 2] >> (4 * (k % 2))) & 15;
  f.turn = r[24] & TurnBit ? BLACK : WHITE;
  // Byte 24 is 0xC0 for Black to move without an en-passant square (128 + 64), and 0x2C for White
  // to move with e6, square 44.
  const int ep = r[24] & ~TurnBit;
  f.epSquare = ep == RECORD_NO_ENPASS ? -1 : ep;
  f.halfmoveClock = r[25];
  f.fullmoveNumber = int(getLittle(r, 26, 2));
  f.whiteScore = int16_t(getLittle(r, 28, 2));
  f.whiteResult = r[RECORD_RESULT_OFFSET];
  return f;
}

std::string recordFEN(const RecordFields& f) {
  char board[64];
  std::memset(board, 0, sizeof board);
  std::string castling[2];
  Bitboard left = f.occupancy;
  for (int k = 0; k < f.count; k++) {
    const int sq = poplsb(&left), code = f.pieces[k];
    const int colour = code & BlackBit ? BLACK : WHITE, type = code & 7;
    // Code 7 stands for no piece; the min keeps it inside the label table.
    board[sq] = PieceLabel[colour][type == RECORD_CASTLING_ROOK ? ROOK : std::min(type, int(KING))];
    // Squares ascend, so the a-side rook is named first: AHah with full rights.
    if (type == RECORD_CASTLING_ROOK) castling[colour] += char((colour == WHITE ? 'A' : 'a') + fileOf(sq));
  }
  std::string fen;
  for (int rank = 7; rank >= 0; rank--) {
    for (int file = 0, run = 0; file < 8; file++) {
      const char piece = board[square(rank, file)];
      if (!piece) run++;
      // A run of empty squares is written when a piece or the edge ends it: a lone pawn on the
      // e-file gives 4P3.
      if (run && (piece || file == 7)) fen += char('0' + run), run = 0;
      if (piece) fen += piece;
    }
    if (rank) fen += '/';
  }
  fen += f.turn == WHITE ? " w " : " b ";
  fen += castling[WHITE].empty() && castling[BLACK].empty() ? "-" : castling[WHITE] + castling[BLACK];
  fen += ' ';
  if (f.epSquare < 0) {
    fen += '-';
  } else {
    char square[3];
    squareToString(f.epSquare, square);
    fen += square;
  }
  return fen + " " + std::to_string(f.halfmoveClock) + " " + std::to_string(f.fullmoveNumber);
}

int resultFromText(const std::string& text) {
  if (text == "1.0" || text == "1") return 2;
  if (text == "0.5") return 1;
  if (text == "0.0" || text == "0") return 0;
  return -1;
}
