#include "board/board.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "eval/psqt.h"

uint64_t ZobristKeys[32][64];
uint64_t ZobristEnpassKeys[8];
uint64_t ZobristCastleKeys[64];
uint64_t ZobristTurnKey;
const char* PieceLabel[2] = {"PNBRQK", "pnbrqk"};

namespace {

uint64_t seed = 1070372;

// Packed scores wrap by design; adding them as unsigned keeps that well defined.
int addScore(int score, int delta) { return int(uint32_t(score) + uint32_t(delta)); }

// The six FEN fields, each a pointer into the text and a length. A "moves" token ends
// them, so that a FEN short of fields still takes the defaults when a move list follows.
struct FenFields {
  const char* text[6];
  int length[6];
  int count;
};

FenFields splitFields(const char* fen) {
  FenFields f{};
  while (*fen && f.count < 6) {
    while (*fen && std::isspace((unsigned char)*fen)) fen++;
    if (!*fen) break;
    f.text[f.count] = fen;
    while (*fen && !std::isspace((unsigned char)*fen)) fen++;
    f.length[f.count] = int(fen - f.text[f.count]);
    if (f.length[f.count] == 5 && !std::strncmp(f.text[f.count], "moves", 5)) break;
    f.count++;
  }
  return f;
}

// A decimal counter; anything that is not a plain number gives the fallback.
int parseCounter(const FenFields& f, int i, int fallback) {
  if (i >= f.count) return fallback;
  int value = 0;
  for (int k = 0; k < f.length[i]; k++) {
    if (!std::isdigit((unsigned char)f.text[i][k])) return fallback;
    value = std::min(value * 10 + (f.text[i][k] - '0'), 1000000);
  }
  return value;
}

void putPiece(Board* b, int piece, int sq) {
  b->squares[sq] = uint8_t(piece);
  setBit(&b->colours[pieceColour(piece)], sq);
  setBit(&b->pieces[pieceType(piece)], sq);
  b->psqtScore = addScore(b->psqtScore, PSQT[piece][sq]);
  b->hash ^= ZobristKeys[piece][sq];
  if (pieceType(piece) == PAWN || pieceType(piece) == KING) b->pawnKingHash ^= ZobristKeys[piece][sq];
}

// Exactly eight ranks of eight squares, from a8 down.
bool readPlacement(Board* b, const char* text, int length) {
  int rank = 7, file = 0;
  for (int i = 0; i < length; i++) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if ((file += c - '0') > 8) return false;
    } else if (c == '/') {
      if (file != 8 || rank == 0) return false;
      rank--, file = 0;
    } else if (const char* p = std::strchr(PieceLabel[WHITE], c); c && p) {
      if (file > 7) return false;
      putPiece(b, makePiece(int(p - PieceLabel[WHITE]), WHITE), square(rank, file++));
    } else if (const char* q = std::strchr(PieceLabel[BLACK], c); c && q) {
      if (file > 7) return false;
      putPiece(b, makePiece(int(q - PieceLabel[BLACK]), BLACK), square(rank, file++));
    }
  }
  return rank == 0 && file == 8;
}

// No side may have more than the sixteen pieces it starts with: a crowd of queens
// would have more moves than a move list holds.
bool placementIsSound(const Board* b) {
  return onlyOne(b->pieces[KING] & b->colours[WHITE]) && onlyOne(b->pieces[KING] & b->colours[BLACK]) &&
         !(b->pieces[PAWN] & (Ranks[0] | Ranks[7])) && popcount(b->colours[WHITE]) <= 16 &&
         popcount(b->colours[BLACK]) <= 16;
}

// A castling letter counts only when it names a rook of its colour on its back rank
// and that colour's king stands on the same rank. K and Q name the outermost rook on
// their side of the king; the file letters name the rook on that file.
void readCastling(Board* b, const char* text, int length) {
  for (int i = 0; i < length; i++) {
    const char c = text[i];
    const int colour = std::isupper((unsigned char)c) ? WHITE : BLACK;
    const Bitboard backRank = Ranks[colour == WHITE ? 0 : 7];
    const Bitboard rooks = b->pieces[ROOK] & b->colours[colour] & backRank;
    const Bitboard king = b->pieces[KING] & b->colours[colour] & backRank;
    if (!rooks || !king) continue;
    const Bitboard kingSide = rooks & ~((king << 1) - 1), queenSide = rooks & (king - 1);
    const char lower = char(std::tolower((unsigned char)c));
    Bitboard named = 0;
    if (lower == 'k' && kingSide) named = 1ull << getmsb(kingSide);
    else if (lower == 'q' && queenSide) named = 1ull << getlsb(queenSide);
    else if (lower >= 'a' && lower <= 'h') named = rooks & Files[lower - 'a'];
    b->castlingRooks ^= named;
  }
}

// Only a square the side to move could capture on: the relative sixth rank, empty,
// with the enemy pawn that just passed it standing in front and its start square empty.
int readEnpass(const Board* b, const char* text, int length) {
  if (length != 2 || text[0] < 'a' || text[0] > 'h' || text[1] < '1' || text[1] > '8') return -1;
  const int sq = square(text[1] - '1', text[0] - 'a');
  const int them = !b->turn;
  const int pawnSq = b->turn == WHITE ? sq - 8 : sq + 8;
  const int startSq = b->turn == WHITE ? sq + 8 : sq - 8;
  if (relativeRankOf(b->turn, sq) != 5 || b->squares[sq] != EMPTY || b->squares[startSq] != EMPTY ||
      b->squares[pawnSq] != makePiece(PAWN, them))
    return -1;
  return sq;
}

}  // namespace

uint64_t rand64() {
  seed ^= seed >> 12;
  seed ^= seed << 25;
  seed ^= seed >> 27;
  return seed * 0x2545F4914F6CDD1Dull;
}

void initZobrist() {
  for (int type = PAWN; type <= KING; type++)
    for (int sq = 0; sq < 64; sq++) {
      ZobristKeys[makePiece(type, WHITE)][sq] = rand64();
      ZobristKeys[makePiece(type, BLACK)][sq] = rand64();
    }
  for (int file = 0; file < 8; file++) ZobristEnpassKeys[file] = rand64();
  for (int sq = 0; sq < 64; sq++) ZobristCastleKeys[sq] = rand64();
  ZobristTurnKey = rand64();
}

bool boardFromFEN(Board* board, const char* fen, int chess960) {
  const FenFields f = splitFields(fen);
  if (f.count == 0) return false;

  Board b;
  std::memset(&b, 0, sizeof b);
  std::memset(b.squares, EMPTY, sizeof b.squares);
  if (!readPlacement(&b, f.text[0], f.length[0]) || !placementIsSound(&b)) return false;

  b.turn = f.count > 1 && f.text[1][0] != 'w' ? BLACK : WHITE;
  if (b.turn == BLACK) b.hash ^= ZobristTurnKey;

  if (f.count > 2) readCastling(&b, f.text[2], f.length[2]);
  for (int sq = 0; sq < 64; sq++) {
    b.castlingMasks[sq] = ~0ull;
    if (testBit(b.castlingRooks, sq)) clearBit(&b.castlingMasks[sq], sq);
    if (b.squares[sq] == makePiece(KING, WHITE)) b.castlingMasks[sq] &= ~b.colours[WHITE];
    if (b.squares[sq] == makePiece(KING, BLACK)) b.castlingMasks[sq] &= ~b.colours[BLACK];
  }
  for (Bitboard rooks = b.castlingRooks; rooks;) b.hash ^= ZobristCastleKeys[poplsb(&rooks)];

  b.epSquare = f.count > 3 ? readEnpass(&b, f.text[3], f.length[3]) : -1;
  if (b.epSquare != -1) b.hash ^= ZobristEnpassKeys[fileOf(b.epSquare)];

  b.halfmoveClock = parseCounter(f, 4, 0);
  b.fullmoveNumber = parseCounter(f, 5, 1);
  b.historyLength = 0;
  b.thread = nullptr;

  // The side that just moved may not be left in check.
  const int waiting = !b.turn;
  if (squareIsAttacked(&b, waiting, getlsb(b.pieces[KING] & b.colours[waiting]))) return false;
  b.checkers = attackersToKingSquare(&b);

  // Castling with rooks off the corners, or a king off the e-file, is only
  // expressible king-takes-rook.
  bool unusual = b.castlingRooks & 0x7EFFFFFFFFFFFF7Eull;
  for (int c = WHITE; c <= BLACK; c++)
    if (b.castlingRooks & b.colours[c]) unusual |= fileOf(getlsb(b.pieces[KING] & b.colours[c])) != 4;
  b.chess960 = chess960 || unusual;

  std::memcpy(board, &b, sizeof b);
  return true;
}

void squareToString(int sq, char* str) {
  str[0] = char('a' + fileOf(sq));
  str[1] = char('1' + rankOf(sq));
  str[2] = '\0';
}

void boardToFEN(const Board* board, char* fen) {
  char* out = fen;
  for (int rank = 7; rank >= 0; rank--) {
    for (int file = 0, run = 0; file < 8; file++) {
      const int piece = board->squares[square(rank, file)];
      if (piece == EMPTY) run++;
      if (run && (piece != EMPTY || file == 7)) *out++ = char('0' + run), run = 0;
      if (piece != EMPTY) *out++ = PieceLabel[pieceColour(piece)][pieceType(piece)];
    }
    if (rank) *out++ = '/';
  }
  *out++ = ' ';
  *out++ = board->turn == WHITE ? 'w' : 'b';
  *out++ = ' ';

  if (!board->castlingRooks) *out++ = '-';
  for (int colour = WHITE; colour <= BLACK; colour++)
    for (Bitboard rooks = board->castlingRooks & board->colours[colour]; rooks;) {
      const int file = fileOf(popmsb(&rooks));
      char letter = char('A' + file);
      if (!board->chess960 && file == 7) letter = 'K';
      if (!board->chess960 && file == 0) letter = 'Q';
      *out++ = colour == WHITE ? letter : char(std::tolower(letter));
    }
  *out++ = ' ';

  if (board->epSquare == -1) *out++ = '-';
  else squareToString(board->epSquare, out), out += 2;
  std::sprintf(out, " %d %d", board->halfmoveClock, board->fullmoveNumber);
}

std::string fenOf(const Board& board) {
  char fen[FEN_MAX_LENGTH + 1];
  boardToFEN(&board, fen);
  return fen;
}

bool boardHasNonPawnMaterial(const Board* board, int colour) {
  return board->colours[colour] & ~(board->pieces[PAWN] | board->pieces[KING]);
}

void trimHashHistory(Board* board) {
  // Room for a full search line must remain.
  constexpr int Limit = HASH_HISTORY_SIZE - 2 * MAX_PLY;
  if (board->historyLength <= Limit) return;
  // Keys before the last irreversible move never repeat, and after a hundred reversible
  // plies the fifty-move rule draws anyway, so at most the last hundred are needed.
  const int keep = std::min({board->historyLength, board->halfmoveClock, 100});
  std::memmove(board->hashHistory, board->hashHistory + board->historyLength - keep, sizeof(uint64_t) * keep);
  board->historyLength = keep;
}
