// The front end's parsers called directly: the limits of a go line, the history a
// position line leaves, and the line reader.

#include <cstring>
#include <functional>

#include "search/limits.h"
#include "uci_support.h"

namespace {

// StartFEN puts White's clock in charge and BlackToMove puts Black's, so the same go line yields
// different limits on each. Mated is a position where the side to move has no legal move at all,
// which is the bottom end for multiPV.
const char* const StartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const BlackToMove = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2";
const char* const Mated = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";

// One row of the go table. expect edits a struct already filled with the bare-go defaults, so a
// row names just the fields its keywords change. rootMoves and ponder come last with defaults, and
// most rows leave them out.
struct LimitsCase {
  const char* fen;
  const char* command;
  int multiPVSetting;
  // Changes from a bare go: time 0, inc 0, movesToGo -1, manageTime 1, multiPV the
  // setting, every other field zero.
  std::function<void(SearchLimits&)> expect;
  // The root moves expected in coordinate text, in order of first mention and without duplicates.
  // Empty means the parsed list must be empty too.
  std::vector<std::string> rootMoves = {};
  bool ponder = false;
};

// Compares field by field so that a failure names both the field and the go line, and one mismatch
// does not hide the next. The root move list is left out here; the caller compares it as text.
void expectSameLimits(const SearchLimits& got, const SearchLimits& want, const char* command) {
  EXPECT_EQ(got.time, want.time) << command;
  EXPECT_EQ(got.inc, want.inc) << command;
  EXPECT_EQ(got.movesToGo, want.movesToGo) << command;
  EXPECT_EQ(got.moveTimeMs, want.moveTimeMs) << command;
  EXPECT_EQ(got.isInfinite, want.isInfinite) << command;
  EXPECT_EQ(got.useMoveTime, want.useMoveTime) << command;
  EXPECT_EQ(got.manageTime, want.manageTime) << command;
  EXPECT_EQ(got.useDepthLimit, want.useDepthLimit) << command;
  EXPECT_EQ(got.useRootMoveList, want.useRootMoveList) << command;
  EXPECT_EQ(got.useNodeLimit, want.useNodeLimit) << command;
  EXPECT_EQ(got.multiPV, want.multiPV) << command;
  EXPECT_EQ(got.maxDepth, want.maxDepth) << command;
  EXPECT_EQ(got.maxNodes, want.maxNodes) << command;
  EXPECT_EQ(got.useMateLimit, want.useMateLimit) << command;
  EXPECT_EQ(got.maxMate, want.maxMate) << command;
}

TEST(GoParsing, LimitsFollowTheKeywords) {
  // multiPV is the setting capped by the moves that can be searched: setting 3 with two distinct
  // searchmoves gives 2, setting 256 in the start position gives its 20 legal moves, and the mated
  // position gives 0. A number too large for an int stops at 2147483647, and of a repeated keyword
  // the last value counts.
  const LimitsCase cases[] = {
      {BlackToMove, "go wtime 60000 btime 50000 winc 1000 binc 500", 1,
       [](SearchLimits& l) { l.time = 50000, l.inc = 500; }},
      {StartFEN, "go wtime 60000 btime 50000 winc 1000 binc 500", 1,
       [](SearchLimits& l) { l.time = 60000, l.inc = 1000; }},
      {StartFEN, "go movetime 2000", 1,
       [](SearchLimits& l) { l.moveTimeMs = 2000, l.useMoveTime = 1, l.manageTime = 0; }},
      // A depth or node limit with the mover's clock keeps to both; with the other
      // side's clock only, to the limit alone.
      {StartFEN, "go depth 10 wtime 1000", 1,
       [](SearchLimits& l) { l.maxDepth = 10, l.useDepthLimit = 1, l.time = 1000; }},
      {StartFEN, "go depth 10 btime 1000", 1,
       [](SearchLimits& l) { l.maxDepth = 10, l.useDepthLimit = 1, l.manageTime = 0; }},
      {BlackToMove, "go nodes 5000 wtime 900 btime 800", 1,
       [](SearchLimits& l) { l.maxNodes = 5000, l.useNodeLimit = 1, l.time = 800; }},
      {StartFEN, "go movetime 300 wtime 1000", 1,
       [](SearchLimits& l) { l.moveTimeMs = 300, l.useMoveTime = 1, l.manageTime = 0, l.time = 1000; }},
      {StartFEN, "go infinite wtime 1000", 1,
       [](SearchLimits& l) { l.isInfinite = 1, l.manageTime = 0, l.time = 1000; }},
      {StartFEN, "go infinite", 1, [](SearchLimits& l) { l.isInfinite = 1, l.manageTime = 0; }},
      {StartFEN, "go", 1, [](SearchLimits&) {}},
      {StartFEN, "go nodes 1000000", 1,
       [](SearchLimits& l) { l.maxNodes = 1000000, l.useNodeLimit = 1, l.manageTime = 0; }},
      {StartFEN,
       "go searchmoves e2e4 d2d4",
       3,
       [](SearchLimits& l) { l.useRootMoveList = 1, l.multiPV = 2; },
       {"e2e4", "d2d4"}},
      {StartFEN,
       "go searchmoves e2e4 e2e4 d2d4 e2e4",
       3,
       [](SearchLimits& l) { l.useRootMoveList = 1, l.multiPV = 2; },
       {"e2e4", "d2d4"}},
      // A list without a legal move restricts nothing.
      {StartFEN, "go searchmoves e2e5 zz", 3, [](SearchLimits& l) { l.multiPV = 3; }},
      {StartFEN, "go movestogo 12 wtime 5000 winc 0", 1, [](SearchLimits& l) { l.movesToGo = 12, l.time = 5000; }},
      {StartFEN, "go ponder wtime 700 btime 800", 1, [](SearchLimits& l) { l.time = 700; }, {}, true},
      {StartFEN, "go wtime 100 wtime 200", 1, [](SearchLimits& l) { l.time = 200; }},
      // A keyword at the end of the line without its value counts as absent.
      {StartFEN, "go depth", 1, [](SearchLimits&) {}},
      {StartFEN, "go wtime 500 movetime", 1, [](SearchLimits& l) { l.time = 500; }},
      {StartFEN, "go nodes", 1, [](SearchLimits&) {}},
      {StartFEN, "go wtime 99999999999999999999", 1, [](SearchLimits& l) { l.time = 2147483647; }},
      {StartFEN, "go wtime -5000", 1, [](SearchLimits& l) { l.time = -5000; }},
      {StartFEN, "go wtime +5000", 1, [](SearchLimits& l) { l.time = 5000; }},
      {StartFEN, "go depth x", 1, [](SearchLimits& l) { l.manageTime = 0; }},
      {StartFEN, "go nodes 5e4", 1, [](SearchLimits& l) { l.maxNodes = 50000, l.useNodeLimit = 1, l.manageTime = 0; }},
      {StartFEN, "go nodes -7", 1, [](SearchLimits& l) { l.manageTime = 0; }},
      {StartFEN, "go  \t depth   4  ", 1,
       [](SearchLimits& l) { l.maxDepth = 4, l.useDepthLimit = 1, l.manageTime = 0; }},
      {StartFEN, "goinfinite depth 4", 1,
       [](SearchLimits& l) { l.maxDepth = 4, l.useDepthLimit = 1, l.manageTime = 0; }},
      {StartFEN, "go", 256, [](SearchLimits& l) { l.multiPV = 20; }},
      // A mate search alone is open-ended; with the mover's clock it keeps to the clock.
      {StartFEN, "go mate 3", 1, [](SearchLimits& l) { l.useMateLimit = 1, l.maxMate = 3, l.manageTime = 0; }},
      {StartFEN, "go mate 2 wtime 5000 btime 4000", 1,
       [](SearchLimits& l) { l.useMateLimit = 1, l.maxMate = 2, l.time = 5000; }},
      {BlackToMove, "go mate 2 wtime 5000", 1,
       [](SearchLimits& l) { l.useMateLimit = 1, l.maxMate = 2, l.manageTime = 0; }},
      {StartFEN, "go mate 4 movetime 500", 1,
       [](SearchLimits& l) {
         // The mate limit and the fixed move time are set side by side; the move time replaces
         // clock management, hence manageTime 0.
         l.useMateLimit = 1, l.maxMate = 4, l.moveTimeMs = 500, l.useMoveTime = 1, l.manageTime = 0;
       }},
      {StartFEN, "go mate", 1, [](SearchLimits&) {}},
      {Mated, "go depth 3 searchmoves e2e4", 2,
       [](SearchLimits& l) { l.maxDepth = 3, l.useDepthLimit = 1, l.manageTime = 0, l.multiPV = 0; }},
  };
  initFrontEndOnce();
  for (const LimitsCase& c : cases) {
    Board board;
    ASSERT_TRUE(boardFromFEN(&board, c.fen, 0));
    // got is handed over unprepared, so each compared field has to be written by parseGoCommand
    // itself. want is zeroed first because the rows state only differences.
    SearchLimits got, want;
    std::memset(static_cast<void*>(&want), 0, sizeof want);
    want.movesToGo = -1;
    want.manageTime = 1;
    want.multiPV = c.multiPVSetting;
    // Runs after the defaults so that the row can override them: for "go depth 10 btime 1000" it
    // sets manageTime back to 0 while movesToGo stays -1.
    c.expect(want);
    // Starts as true so that a line without ponder passes only if the parser clears it.
    bool ponder = true;
    parseGoCommand(c.command, &board, c.multiPVSetting, &got, &ponder);
    expectSameLimits(got, want, c.command);
    EXPECT_EQ(ponder, c.ponder) << c.command;

    std::vector<std::string> roots;
    // Room for the longest move text, such as e7e8q, and its terminator.
    char text[6];
    // A zero move ends the list. The index is tested first, so a list that fills the array is not
    // read past its end.
    for (int i = 0; i < MAX_MOVES && got.rootMoveList[i]; i++)
      moveToString(got.rootMoveList[i], text, 0), roots.push_back(text);
    EXPECT_EQ(roots, c.rootMoves) << c.command;
  }
}

// The flag given to boardFromFEN decides how castling is written. Both lines offer the king's
// two-square step and the king moving onto its own rook, and the limit of 5 falling to 1 shows
// that they yield a single distinct root move.
TEST(GoParsing, CastlingRootMovesFollowTheBoardsNotation) {
  initFrontEndOnce();
  Board board;
  SearchLimits limits;
  bool ponder;
  ASSERT_TRUE(boardFromFEN(&board, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 0));
  parseGoCommand("go searchmoves e1g1 e1h1", &board, 5, &limits, &ponder);
  EXPECT_EQ(limits.multiPV, 1);
  EXPECT_EQ(moveType(limits.rootMoveList[0]), CASTLE_MOVE);
  ASSERT_TRUE(boardFromFEN(&board, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 1));
  parseGoCommand("go searchmoves e1g1 e1h1 e1c1", &board, 5, &limits, &ponder);
  EXPECT_EQ(limits.multiPV, 1);
  EXPECT_EQ(moveType(limits.rootMoveList[0]), CASTLE_MOVE);
  // Square 7 is h1, counting from a1 as 0: with the flag set, the castling move's target is the
  // rook's square, not g1, which would be 6.
  EXPECT_EQ(moveTo(limits.rootMoveList[0]), 7);
}

// Plays a position line and returns the resulting board. The start position is loaded first so
// that uciPosition receives a valid board. The Undo record ends with this function, so callers can
// inspect the board but not take moves back.
Board positionOf(const std::string& line) {
  initFrontEndOnce();
  Board board;
  Undo undo;
  boardFromFEN(&board, StartFEN, 0);
  uciPosition(line.c_str(), &board, &undo, 0);
  return board;
}

// A position from before a pawn move or capture cannot occur again, so repetition checks do not
// need it. In the second row e2e4 and e7e5 each empty the history and the two knight moves after
// them leave 2.
TEST(PositionParsing, HistoryIsCutAtEveryIrreversibleMove) {
  const struct {
    const char* line;
    int historyLength;
  } cases[] = {
      {"position startpos", 0},
      {"position startpos moves e2e4 e7e5 g1f3 b8c6", 2},
      {"position startpos moves g1f3 g8f6 f3g1 f6g8", 4},
      {"position startpos moves g1f3 g8f6 e2e4", 0},
      {"position startpos moves g1f3 g8f6 f3e5 d7d6 e5f7", 0},  // capture
  };
  for (const auto& c : cases) EXPECT_EQ(positionOf(c.line).historyLength, c.historyLength) << c.line;
}

TEST(PositionParsing, LongShufflesKeepTheHistoryInBoundsAndRepetitionsVisible) {
  std::string line = "position startpos moves";
  // Each round is four knight moves that restore the start position, so 300 rounds make 1200 plies
  // without an irreversible move.
  for (int i = 0; i < 300; i++) line += " g1f3 g8f6 f3g1 f6g8";
  const Board board = positionOf(line);
  // However long the game, at least 2 * MAX_PLY entries of the history must stay free.
  EXPECT_LE(board.historyLength, HASH_HISTORY_SIZE - 2 * MAX_PLY);
  // The clock must count the whole game, independent of how much history is kept. The FEN below
  // agrees: 1200 plies are 600 moves by each side, so the next is move 601.
  EXPECT_EQ(board.halfmoveClock, 1200);
  EXPECT_TRUE(boardDrawnByRepetition(&board, 0));
  char fen[128];
  boardToFEN(&board, fen);
  EXPECT_STREQ(fen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 1200 601");
}

TEST(LineReading, LinesAreCutAtTheirEndAndNeverSpill) {
  // The length 14 is needed because of the embedded zero byte; without it the string would end
  // after "is".
  const std::string input = std::string("uci\r\nis\0ready\n", 14) + std::string(300, 'x') + "\n\nlast";
  FILE* stream = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  ASSERT_NE(stream, nullptr);
  // A carriage return is dropped, and a zero byte ends the text while the rest of its line is
  // skipped. The 300 x's are cut to 15 and marked incomplete, and their remainder is discarded, so
  // the next read gives the empty line. The last line counts as complete even without a newline.
  const struct {
    const char* text;
    bool complete;
  } expected[] = {{"uci", true}, {"is", true}, {"xxxxxxxxxxxxxxx", false}, {"", true}, {"last", true}};
  // Small on purpose: 15 characters and the terminator, so the long line overflows it.
  char line[16];
  bool complete;
  for (const auto& e : expected) {
    ASSERT_TRUE(readLine(stream, line, sizeof line, &complete));
    EXPECT_STREQ(line, e.text);
    EXPECT_EQ(complete, e.complete) << e.text;
  }
  // At the end of the input the reader returns false, which sets it apart from an empty line.
  EXPECT_FALSE(readLine(stream, line, sizeof line, &complete));
  std::fclose(stream);
}

}  // namespace
