#include "chess960.h"

#include <cctype>
#include <sstream>

namespace {

constexpr int BishopFiles = 4, QueenPlaces = 6, KnightPairs = 10;

// The ten ways to place two knights on five free squares, in numbering order.
constexpr int KnightPair[KnightPairs][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2},
                                            {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};

// The file of the index-th empty square of the rank.
int freeFile(const std::string& rank, int index) {
  for (int file = 0; file < 8; file++)
    if (rank[file] == ' ' && index-- == 0) return file;
  return -1;
}

bool isOutermost(const Board& board, int colour, int rookSq) {
  int king = getlsb(board.pieces[KING] & board.colours[colour]);
  Bitboard rooks = board.pieces[ROOK] & board.colours[colour] & Ranks[rankOf(rookSq)];
  Bitboard beyond = rookSq > king ? rooks & ~((2ull << rookSq) - 1) : rooks & ((1ull << rookSq) - 1);
  return !beyond;
}

}  // namespace

std::string chess960StartFen(int number) {
  std::string rank(8, ' ');
  // Light-squared bishop on b, d, f or h; dark-squared on a, c, e or g.
  rank[2 * (number % BishopFiles) + 1] = 'B';
  number /= BishopFiles;
  rank[2 * (number % BishopFiles)] = 'B';
  number /= BishopFiles;
  rank[freeFile(rank, number % QueenPlaces)] = 'Q';
  number /= QueenPlaces;
  // Both knights are chosen among the same five squares before either is placed.
  int first = freeFile(rank, KnightPair[number][0]), second = freeFile(rank, KnightPair[number][1]);
  rank[first] = rank[second] = 'N';
  // The king stands between the rooks on the three squares left.
  const char left[] = "RKR";
  for (int i = 0; i < 3; i++) rank[freeFile(rank, 0)] = left[i];
  std::string black = rank;
  for (char& c : black) c = char(std::tolower((unsigned char)c));
  return black + "/pppppppp/8/8/8/8/PPPPPPPP/" + rank + " w KQkq - 0 1";
}

std::vector<std::string> chess960StartFens() {
  std::vector<std::string> fens;
  for (int n = 0; n < Chess960Positions; n++) fens.push_back(chess960StartFen(n));
  return fens;
}

std::string xfen(const Board& board) {
  char text[128];
  boardToFEN(&board, text);
  std::istringstream in(text);
  std::string placement, side, castling, rest;
  in >> placement >> side >> castling;
  std::getline(in, rest);
  castling.clear();
  for (int colour : {WHITE, BLACK})
    for (Bitboard rooks = board.castlingRooks & board.colours[colour]; rooks;) {
      int sq = popmsb(&rooks);
      int king = getlsb(board.pieces[KING] & board.colours[colour]);
      char letter = isOutermost(board, colour, sq) ? (sq > king ? 'K' : 'Q') : char('A' + fileOf(sq));
      castling += colour == WHITE ? letter : char(std::tolower((unsigned char)letter));
    }
  return placement + " " + side + " " + (castling.empty() ? "-" : castling) + rest;
}
