// Chess960 in the runner: the numbered start positions, X-FEN castling text,
// king-takes-rook castling judged by the arbiter, and whole games between fake
// engines that castle only in the notation the runner asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "chess960.h"
#include "fake_engine.h"
#include "match.h"
#include "match_support.h"
#include "options.h"

namespace {

class Chess960 : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so the engine's tables stand before any test
  // sets up a position or looks for a move.
  static void SetUpTestSuite() { initEngineTables(); }
  // Each test gets a fresh fixture, but the loops inside a test set this one position again and
  // again, so setPosition has to replace everything the case before left in it.
  GamePosition pos;
};

// The rules of a Chess960 back rank: the standard men, bishops on squares of
// both colours, the king somewhere between the rooks.
bool isStartRank(const std::string& rank) {
  // Sorting makes the order irrelevant: RNBQKBNR becomes BBKNNQRR, and so does any rank with the
  // same eight men. Past this check the searches below are sure to find two bishops, two rooks and
  // a king.
  std::string sorted = rank;
  std::sort(sorted.begin(), sorted.end());
  if (sorted != "BBKNNQRR") return false;
  size_t b1 = rank.find('B'), b2 = rank.rfind('B');
  size_t r1 = rank.find('R'), r2 = rank.rfind('R'), k = rank.find('K');
  // Neighbouring squares differ in colour, so two bishops stand on different colours when their
  // indexes add up to an odd number. RNBQKBNR has them at 2 and 5, sum 7, with the king at 4
  // between the rooks at 0 and 7.
  return (b1 + b2) % 2 == 1 && r1 < k && k < r2;
}

TEST_F(Chess960, TheNumbersGiveEveryStartPositionOnce) {
  // 960 distinct ranks that all keep the rules are all the start positions.
  std::set<std::string> ranks;
  for (int n = 0; n < Chess960Positions; n++) {
    std::string fen = chess960StartFen(n);
    SCOPED_TRACE(fen);
    // A FEN lists Black's back rank first and White's last. Both are full, with no digits for
    // empty squares, so eight characters hold a whole rank.
    std::string white = fen.substr(fen.rfind('/') + 1, 8);
    std::string black = fen.substr(0, 8);
    // The copy gives mirrored its eight characters beforehand, because transform writes over
    // existing ones and does not make the string grow.
    std::string mirrored = black;
    std::transform(black.begin(), black.end(), mirrored.begin(), ::toupper);
    EXPECT_TRUE(isStartRank(white));
    EXPECT_EQ(mirrored, white);
    ranks.insert(white);
    // An assertion, since the two checks that follow read the board this call fills.
    ASSERT_TRUE(setPosition(pos, fen, true));
    EXPECT_EQ(popcount(pos.board.castlingRooks), 4);
    // Writing the position back must give the very text it was read from, so all start positions
    // use the plain KQkq form.
    EXPECT_EQ(xfen(pos.board), fen);
  }
  // A rank given twice would enter the set once and leave it short of the full number.
  EXPECT_EQ(ranks.size(), size_t(Chess960Positions));
  EXPECT_EQ(chess960StartFens().size(), size_t(Chess960Positions));
  // The numbering: 518 is the ordinary game, 0 starts with the bishops in the corner.
  EXPECT_EQ(chess960StartFen(StandardChess960Number), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EQ(chess960StartFen(0), "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1");
  EXPECT_EQ(chess960StartFen(959), "rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w KQkq - 0 1");
}

struct XfenCase {
  const char* fen;   // as read, Shredder or X-FEN
  const char* xfen;  // as the runner writes it
};

// X-FEN writes K or Q when the castling rook is the outermost on its side of the king, and the
// file letter otherwise. With rooks on a1 and b1 and the king on e1, the right A becomes Q, while
// B stays B because the a1 rook stands further out.
const XfenCase XfenCases[] = {
    {"r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"},
    {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 b GBgb - 3 9", "1r2k1r1/8/8/8/8/8/8/1R2K1R1 b KQkq - 3 9"},
    {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq - 0 1", "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq - 0 1"},
    // A rook inside another one on its side keeps its file letter.
    {"4k3/8/8/8/8/8/8/RR2K3 w B - 0 1", "4k3/8/8/8/8/8/8/RR2K3 w B - 0 1"},
    {"4k3/8/8/8/8/8/8/RR2K3 w A - 0 1", "4k3/8/8/8/8/8/8/RR2K3 w Q - 0 1"},
    {"rr2k3/8/8/8/8/8/8/4K1RR w Gb - 0 1", "rr2k3/8/8/8/8/8/8/4K1RR w Gb - 0 1"},
    {"rr2k3/8/8/8/8/8/8/4K1RR w Ha - 0 1", "rr2k3/8/8/8/8/8/8/4K1RR w Kq - 0 1"},
    {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
};

TEST_F(Chess960, XfenCastling) {
  for (const XfenCase& c : XfenCases) {
    ASSERT_TRUE(setPosition(pos, c.fen, true)) << c.fen;
    EXPECT_EQ(xfen(pos.board), c.xfen) << c.fen;
  }
}

struct CastlingCase {
  const char* what;
  const char* fen;
  // Chooses the notation setPosition prepares for: king takes rook when true, the king's two steps
  // when false. The same board appears with both values.
  bool chess960;
  const char* move;
  const char* after;  // X-FEN after the move, or nullptr when it is not legal
  // Left empty where the move is not legal, as the test goes on to the next case before reading
  // it.
  const char* san;
};

// The expected texts also pin the counters and rights. White's castling raises the half-move clock
// from 0 to 1 and drops KQ but leaves kq; Black's also takes the move number from 1 to 2.
const CastlingCase CastlingCases[] = {
    {"king takes rook", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "e1h1", "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1",
     "O-O"},
    {"the king's two steps are no Chess960 castling", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "e1g1", nullptr,
     ""},
    {"the two steps in a standard game", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, "e1g1",
     "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1", "O-O"},
    {"king takes rook is no standard castling", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, "e1h1", nullptr, ""},
    {"the king stays, the rook jumps it", "4k3/8/8/8/8/8/8/R5KR w KQ - 0 1", true, "g1h1",
     "4k3/8/8/8/8/8/8/R4RK1 b - - 1 1", "O-O"},
    {"long castling of a king on g1", "4k3/8/8/8/8/8/8/R5KR w KQ - 0 1", true, "g1a1",
     "4k3/8/8/8/8/8/8/2KR3R b - - 1 1", "O-O-O"},
    {"the rook jumps the king the other way", "4k3/8/8/8/8/8/8/RK5R w KQ - 0 1", true, "b1a1",
     "4k3/8/8/8/8/8/8/2KR3R b - - 1 1", "O-O-O"},
    {"black castles", "rk5r/8/8/8/8/8/8/4K3 b KQkq - 0 1", true, "b8h8", "r4rk1/8/8/8/8/8/8/4K3 w - - 1 2", "O-O"},
    // Only the king's squares must be safe: the rook may land on an attacked one.
    {"the rook's square under attack", "4k3/8/8/8/8/8/5r2/R5KR w KQ - 0 1", true, "g1h1",
     "4k3/8/8/8/8/8/5r2/R4RK1 b - - 1 1", "O-O"},
    {"the king's path under attack", "4k3/8/8/8/8/8/5r2/R5KR w KQ - 0 1", true, "g1a1", nullptr, ""},
    {"a piece between king and rook's square", "4k3/8/8/8/8/8/8/RK1N3R w KQ - 0 1", true, "b1a1", nullptr, ""},
};

TEST_F(Chess960, CastlingIsJudgedInTheNotationOfTheGame) {
  for (const CastlingCase& c : CastlingCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(setPosition(pos, c.fen, c.chess960));
    // findMove gives NONE_MOVE for text that matches no legal move in the notation of this
    // position, so a wrong notation and a forbidden castling look the same here.
    Move move = findMove(pos, c.move);
    EXPECT_EQ(move != NONE_MOVE, c.after != nullptr);
    // Also skips a case that has just failed the check above, so playMove is never handed
    // NONE_MOVE.
    if (move == NONE_MOVE || !c.after) continue;
    // The SAN is taken before playMove, because it is worked out from the board the move starts
    // from.
    EXPECT_EQ(moveToSan(pos.board, move), c.san);
    playMove(pos, move);
    // The list holds just this one move, though pos has served earlier cases: setPosition must
    // have emptied it.
    EXPECT_EQ(pos.uciMoves, c.move);
    EXPECT_EQ(xfen(pos.board), c.after);
  }
}

MatchConfig chess960Match(const std::string& mode, const ScratchDir& dir) {
  MatchConfig config;
  for (EngineConfig& e : config.engines) e = EngineConfig{"", fakeEngineCommand(mode), "", {}};
  config.game.chess960 = true;
  // A fixed depth means no clock, so a slow machine cannot turn a game into a time loss.
  config.game.tc.depth = 1;
  config.games = 2;
  // Openings are then taken in file or number order, which lets a test name the positions it
  // expects in the PGN.
  config.randomOrder = false;
  config.ratingInterval = 0;
  // Without a file the runner plays the numbered start positions; a test that wants its own
  // openings sets the name afterwards.
  config.openingsFile.clear();
  config.pgnFile = dir.path + "/games.pgn";
  return config;
}

MatchResult play(const MatchConfig& config, std::string& out) {
  std::ostringstream text;
  // Nothing sets this flag, so the match runs until its games are done.
  std::atomic<bool> stop{false};
  MatchResult r = runMatch(config, text, stop);
  out = text.str();
  return r;
}

void expectNoFaults(const MatchResult& r, const std::string& out) {
  // Normal means the game ended by the rules of chess, neither by a fault nor by adjudication.
  for (const GameSummary& g : r.games) EXPECT_EQ(g.termination, Termination::Normal) << g.reason;
  for (const FaultCounts& f : r.faults) EXPECT_EQ(f.timeLosses + f.illegalMoves + f.crashes + f.hangs, 0) << out;
}

// Castlers castle on their first move. They write king-takes-rook only when the
// runner has set UCI_Chess960, and the arbiter takes nothing else here.
TEST_F(Chess960, CastlersCastleKingTakesRookFromAShredderOpening) {
  ScratchDir dir;
  // The stream is a temporary that closes at the end of this statement, so the line is on disk
  // before runMatch opens the file.
  std::ofstream(dir.path + "/openings.epd") << "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w HAha - 0 1\n";
  MatchConfig config = chess960Match("castler", dir);
  config.openingsFile = dir.path + "/openings.epd";
  std::string out;
  MatchResult r = play(config, out);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.score.games(), 2) << out;
  expectNoFaults(r, out);
  std::string pgn = readFile(config.pgnFile);
  EXPECT_EQ(countOf(pgn, "[Variant \"Chess960\"]"), 2) << pgn;
  // The opening was read with HAha, but the runner writes X-FEN, so the PGN shows KQkq.
  EXPECT_EQ(countOf(pgn, "[FEN \"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1\"]"), 2) << pgn;
  EXPECT_EQ(countOf(pgn, "[SetUp \"1\"]"), 2) << pgn;
  std::istringstream games(pgn);
  int castled = 0;
  // Looks for lines that start with White's castling as move 1 and have Black's right after the
  // closing brace of White's comment. Each match adds one, and both games must supply one.
  for (std::string line; std::getline(games, line);)
    castled += line.rfind("1. O-O", 0) == 0 && line.find("} O-O") != std::string::npos;
  EXPECT_EQ(castled, 2) << pgn;
}

TEST_F(Chess960, WithoutOpeningsTheStartPositionsArePlayed) {
  ScratchDir dir;
  MatchConfig config = chess960Match("good", dir);
  // Each opening is played twice, with colours changed, so four games use up positions 0 and 1.
  config.games = 4;
  std::string out;
  MatchResult r = play(config, out);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.score.games(), 4) << out;
  expectNoFaults(r, out);
  EXPECT_NE(out.find("Chess960, 960 start positions (sequential)"), std::string::npos) << out;
  std::string pgn = readFile(config.pgnFile);
  for (int n : {0, 1}) EXPECT_EQ(countOf(pgn, "[FEN \"" + chess960StartFen(n) + "\"]"), 2) << pgn;
}

TEST_F(Chess960, CommandLine) {
  MatchConfig c;
  std::string error;
  // The least the parser accepts: two engines with a command each and a search limit. Any refusal
  // below is therefore due to the variant words.
  const std::vector<std::string> engines = {"-engine", "cmd=a", "-engine", "cmd=b", "-nodes", "100"};
  auto with = [&](std::vector<std::string> extra) {
    extra.insert(extra.begin(), engines.begin(), engines.end());
    // Starts from the defaults each time, so no setting from an earlier call can satisfy a later
    // check.
    c = MatchConfig{};
    return parseArguments(extra, c, error);
  };
  ASSERT_TRUE(with({"-variant", "fischerandom"})) << error;
  EXPECT_TRUE(c.game.chess960);
  // Choosing the variant alone drops the default openings file, which makes the runner use the
  // numbered positions.
  EXPECT_EQ(c.openingsFile, "");
  // The file is named before the variant here, so the parser must not wipe out a name the user
  // gave.
  ASSERT_TRUE(with({"-openings", "x.epd", "-variant", "chess960"})) << error;
  EXPECT_TRUE(c.game.chess960);
  EXPECT_EQ(c.openingsFile, "x.epd");
  ASSERT_TRUE(with({"-variant", "standard"})) << error;
  EXPECT_FALSE(c.game.chess960);
  EXPECT_EQ(c.openingsFile, MatchConfig{}.openingsFile);
  EXPECT_FALSE(with({"-variant", "crazyhouse"}));
  EXPECT_NE(error.find("crazyhouse"), std::string::npos);
  // An option at the end of the line without its value is refused too.
  EXPECT_FALSE(with({"-variant"}));
}

}  // namespace
