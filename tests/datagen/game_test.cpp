/*
 * Checks the rules that end a self-play game, the games played under them and the openings they
 * start from. The rule tests feed fixed boards and score lists to ruleEnd and adjudicationEnd. The
 * game tests play small real games from a seed or a FEN, then compare the GameRecord and the text
 * of gameLines with expectations worked out here from the board alone. The opening tests draw many
 * starts from seeded generators, so each run sees the same ones. The tablebase test loads global
 * tables and has to unload them again before it ends.
 */
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include "datagen_support.h"
#include "game.h"
#include "opening.h"
#include "tablebase/tablebase.h"

namespace {

class DatagenRules : public DatagenTest {};
class DatagenGame : public DatagenTest {};
class DatagenOpening : public DatagenTest {};

struct RuleCase {
  const char* fen;
  const char* moves;
  GameEnd expected;
};

TEST_F(DatagenRules, GameEndsByTheRules) {
  // The cases sit on both sides of a limit where there is one. A halfmove clock of 99 is no draw,
  // and the quiet d3d1 that brings it to 100 is. A lone knight or bishop is dead material, a lone
  // pawn is not.
  const RuleCase cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "", GameEnd::None},
      {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "", GameEnd::Checkmate},
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "", GameEnd::Stalemate},
      // Twice the start position is not yet a draw, three times is.
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "g1f3 g8f6 f3g1 f6g8", GameEnd::None},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8",
       GameEnd::Repetition},
      {"8/8/4k3/8/8/3RK3/8/8 w - - 99 80", "", GameEnd::None},
      {"8/8/4k3/8/8/3RK3/8/8 w - - 99 80", "d3d1", GameEnd::FiftyMoves},
      // Mate given on the hundredth reversible ply is still mate.
      {"7k/8/5K2/8/8/8/8/6Q1 w - - 99 80", "g1g7", GameEnd::Checkmate},
      {"8/8/4k3/8/8/3NK3/8/8 w - - 0 1", "", GameEnd::DeadMaterial},
      {"8/8/4k3/8/8/3BK3/8/8 b - - 0 1", "", GameEnd::DeadMaterial},
      {"8/8/4k3/8/8/3PK3/8/8 w - - 0 1", "", GameEnd::None},
  };
  for (const RuleCase& c : cases) {
    Board board;
    // ASSERT leaves the whole test on a bad FEN, since playing moves on a board that was not set
    // up would only produce misleading failures.
    ASSERT_TRUE(boardFromFEN(&board, c.fen, 0)) << c.fen;
    playText(&board, c.moves);
    EXPECT_EQ(ruleEnd(&board), c.expected) << c.fen << " moves " << c.moves;
  }
}

struct AdjudicationCase {
  int firstPly;
  std::vector<int> whiteScores;
  GameEnd expected;  // at the last score, and never before it
};

// Scores are from White's view, so a steady sign means the same side stays ahead. Six scores in a
// row of at least 1000 for one side end the game. A single 999 starts the count again, which is
// why five more after it are not enough, and alternating signs never add up.
TEST_F(DatagenRules, AdjudicationNeedsAgreementOverSeveralPlies) {
  const GameSettings settings;
  // Round brackets give count and value: twelve scores of 10, and eleven of -10. Twelve scores
  // within 10 of zero make a draw if the game is old enough, eleven do not, and one 11 in the
  // middle breaks the run.
  const std::vector<int> level12(12, 10), level11(11, -10);
  const AdjudicationCase cases[] = {
      {20, {1000, 1000, 1000, 1000, 1000, 1000}, GameEnd::WinAdjudicated},
      {20, {-1200, -1000, -1500, -1000, -3000, -1000}, GameEnd::WinAdjudicated},
      {20, {1000, 1000, 1000, 1000, 1000, 999}, GameEnd::None},
      {20, {1000, 1000, 1000, 999, 1000, 1000, 1000, 1000, 1000}, GameEnd::None},
      {20, {1000, -1000, 1000, -1000, 1000, -1000, 1000}, GameEnd::None},
      {70, level12, GameEnd::DrawAdjudicated},  // ends on ply 81
      {66, level12, GameEnd::None},             // ends on ply 77: too early
      {70, level11, GameEnd::None},
      {70, {10, -10, 10, -10, 10, 11, 10, -10, 10, -10, 10, -10}, GameEnd::None},
      {398, {50, 50}, GameEnd::PlyCap},  // the position after ply 399 is the 400th
      {397, {50, 50}, GameEnd::None},
  };
  for (const AdjudicationCase& c : cases) {
    ScoreTrack track;
    GameEnd end = GameEnd::None;
    for (size_t i = 0; i < c.whiteScores.size(); i++) {
      // Looks at the verdict on the previous score before the next one is added, so a case that
      // ends too soon fails even if its last verdict is right. The verdict on the last score is
      // compared after the loop.
      EXPECT_EQ(end, GameEnd::None) << "ended early, case from ply " << c.firstPly;
      trackScore(&track, c.whiteScores[i], settings);
      // The track must already hold score i when the verdict for ply firstPly + i is asked. With
      // firstPly 70 the twelfth score has i = 11, which gives ply 81.
      end = adjudicationEnd(track, c.firstPly + int(i), settings);
    }
    EXPECT_EQ(end, c.expected) << "case from ply " << c.firstPly;
  }
}

// A labelled line split into its three fields.
struct Line {
  std::string fen;
  int score;
  double result;
};

// Cuts at the first and the last separator. In "fen | 35 | 1.0" these are at 3 and 8, so the score
// is the two characters from 6 and the result starts at 11. A line with one separator finds the
// same place twice and fails the second check.
Line parseLine(const std::string& text) {
  Line line{};
  const size_t first = text.find(" | "), second = text.rfind(" | ");
  // The checks in this helper are EXPECT because the ASSERT macros return without a value, which a
  // function that returns a Line cannot do.
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_NE(first, second) << text;
  line.fen = text.substr(0, first);
  const std::string score = text.substr(first + 3, second - first - 3), result = text.substr(second + 3);
  char* end = nullptr;
  line.score = int(std::strtol(score.c_str(), &end, 10));
  // strtol stops at the first character that is no digit, so trailing text such as "35x" leaves
  // end short of the terminator. An empty score would pass that test and is ruled out separately.
  EXPECT_TRUE(!score.empty() && *end == '\0') << text;
  EXPECT_TRUE(result == "1.0" || result == "0.5" || result == "0.0") << text;
  line.result = std::atof(result.c_str());
  return line;
}

std::vector<Line> parseLines(const std::string& text) {
  std::vector<Line> lines;
  std::istringstream in(text);
  for (std::string row; std::getline(in, row);) lines.push_back(parseLine(row));
  return lines;
}

GameSettings tinySettings() {
  GameSettings settings;
  settings.nodes = 300;
  return settings;
}

// Leaves the final position of the game in board, where the caller can read it. The null last
// argument means that no stop flag is watched.
GameRecord playFrom(const char* fen, const GameSettings& settings, Board* board) {
  QuietOutput quiet;
  EXPECT_TRUE(boardFromFEN(board, fen, 0)) << fen;
  return playGame(datagenThreads(), board, settings, nullptr);
}

// One generator seeded here drives the choice of opening, and the opening search gets the same
// node limit as the game. The caller gets the final position in board, as from playFrom.
GameRecord playRandomOpening(uint64_t seed, const GameSettings& settings, Board* board) {
  QuietOutput quiet;
  std::mt19937_64 rng(seed);
  OpeningSettings opening;
  opening.nodes = settings.nodes;
  chooseOpening(datagenThreads(), board, opening, &rng);
  return playGame(datagenThreads(), board, settings, nullptr);
}

// After checkmate the side to move is the loser, so White to move means 0.0. An adjudicated win
// goes to the side favoured by the last score, which needs at least one ply. All other ends count
// as 0.5, even a tablebase win, so this suits only games played without tables.
double expectedResult(const GameRecord& game, const Board& final) {
  if (game.end == GameEnd::Checkmate) return final.turn == WHITE ? 0.0 : 1.0;
  if (game.end != GameEnd::WinAdjudicated) return 0.5;
  return game.plies.back().whiteScore > 0 ? 1.0 : 0.0;
}

TEST_F(DatagenGame, PlayedGameWritesWellFormedLinesOfItsResult) {
  for (uint64_t seed : {1, 2, 3}) {
    Board board;
    const GameRecord game = playRandomOpening(seed, tinySettings(), &board);
    ASSERT_NE(game.end, GameEnd::None);
    ASSERT_NE(game.end, GameEnd::Stopped);
    EXPECT_EQ(game.whiteResult, expectedResult(game, board)) << "seed " << seed;

    const std::vector<Line> lines = parseLines(gameLines(game));
    // Lines carry no ply index, so they are matched to the kept plies by position in the list. The
    // sizes must agree before kept[i] is read.
    std::vector<const GamePly*> kept;
    for (const GamePly& ply : game.plies)
      if (ply.kept) kept.push_back(&ply);
    ASSERT_EQ(lines.size(), kept.size());
    // Without at least one line the loop below would pass without checking anything.
    ASSERT_FALSE(lines.empty()) << "seed " << seed;
    for (size_t i = 0; i < lines.size(); i++) {
      Board parsed;
      ASSERT_TRUE(boardFromFEN(&parsed, lines[i].fen.c_str(), 0)) << lines[i].fen;
      char again[128];
      boardToFEN(&parsed, again);
      // Reading the FEN and writing it again must give the same text, so the lines hold the form
      // that boardToFEN itself produces.
      EXPECT_EQ(lines[i].fen, again);
      EXPECT_EQ(lines[i].fen, kept[i]->fen);
      EXPECT_EQ(lines[i].score, kept[i]->whiteScore);
      EXPECT_EQ(lines[i].result, game.whiteResult);
    }
  }
}

// The filters, restated from the board alone: ply, check, decisive score, capture or promotion.
bool quietAndUndecided(const GamePly& ply, const GameSettings& settings) {
  Board board;
  EXPECT_TRUE(boardFromFEN(&board, ply.fen.c_str(), 0)) << ply.fen;
  Move legal[MAX_MOVES];
  const int count = genAllLegalMoves(&board, legal);
  // The ply's FEN is the position before its move. If it were taken after the move, the move would
  // not be among the legal ones.
  EXPECT_NE(std::find(legal, legal + count, ply.move), legal + count) << ply.fen;
  const int type = moveType(ply.move);
  // An en passant capture lands on an empty square, so the square test alone would miss it. A
  // castling move is left out of that test because in Chess960 its target square can hold a piece
  // although nothing is captured.
  const bool capture = type == ENPASS_MOVE || (type != CASTLE_MOVE && board.squares[moveTo(ply.move)] != EMPTY);
  // Counts plies from 0 at White's first move: move 1 gives 0 for White and 1 for Black, and move
  // 9 with Black to move gives 2 * 8 + 1 = 17.
  const int ply_number = 2 * (board.fullmoveNumber - 1) + (board.turn == BLACK);
  return ply_number >= settings.skipPlies && !board.checkers && std::abs(ply.whiteScore) < TB_WIN_BOUND && !capture &&
         type != PROMOTION_MOVE;
}

TEST_F(DatagenGame, KeptPositionsAreExactlyTheQuietUndecidedOnes) {
  const GameSettings settings = tinySettings();
  int kept = 0, dropped = 0;
  for (uint64_t seed : {4, 5, 6}) {
    Board board;
    const GameRecord game = playRandomOpening(seed, settings, &board);
    for (const GamePly& ply : game.plies) {
      EXPECT_EQ(ply.kept, quietAndUndecided(ply, settings)) << ply.fen;
      (ply.kept ? kept : dropped)++;
    }
  }
  // Both kinds must occur, or the comparison above would have tested only one answer of the
  // filter.
  EXPECT_GT(kept, 0);
  EXPECT_GT(dropped, 0);
}

TEST_F(DatagenGame, ScoresAndResultsAreFromWhitesView) {
  // Black is a queen and a rook up; the colour-flipped twin has White so far ahead.
  GameSettings settings = tinySettings();
  // The FENs below start at move 1, so a filter on early plies could drop every position of a
  // short game and leave no lines to check.
  settings.skipPlies = 0;
  const struct {
    const char* fen;
    double result;
  } cases[] = {{"r2qk3/8/8/8/8/8/PPP5/4K3 w - - 0 1", 0.0}, {"4k3/ppp5/8/8/8/8/8/R2QK3 b - - 0 1", 1.0}};
  for (const auto& c : cases) {
    Board board;
    const GameRecord game = playFrom(c.fen, settings, &board);
    EXPECT_EQ(game.whiteResult, c.result) << c.fen;
    int turns[2] = {};
    for (const Line& line : parseLines(gameLines(game))) {
      EXPECT_EQ(line.score > 0, c.result == 1.0) << line.fen << " " << line.score;
      EXPECT_EQ(line.result, c.result);
      // Both sides must have been to move in some line. A score taken from the mover's view would
      // change sign from ply to ply, and the sign check above can only notice that if both turns
      // occur.
      turns[line.fen.find(" w ") != std::string::npos ? WHITE : BLACK]++;
    }
    EXPECT_GT(turns[WHITE], 0) << c.fen;
    EXPECT_GT(turns[BLACK], 0) << c.fen;
  }
}

TEST_F(DatagenGame, StopFlagEndsTheGameUnwritten) {
  // The flag is set before the first move and has the type that a signal handler may write. The
  // record must then say Stopped and give no text at all.
  const volatile std::sig_atomic_t stop = 1;
  Board board;
  ASSERT_TRUE(boardFromFEN(&board, StartPositionFEN, 0));
  const GameRecord game = playGame(datagenThreads(), &board, tinySettings(), &stop);
  EXPECT_EQ(game.end, GameEnd::Stopped);
  EXPECT_EQ(gameLines(game), "");
}

TEST_F(DatagenGame, TablebasesEndTheGamesTheyCover) {
  const std::string tables = VELMORAN_TEST_DATA "/syzygy";
  ASSERT_TRUE(std::filesystem::exists(tables + "/KQvK.rtbw")) << tables;
  {
    QuietOutput quiet;
    tb_init(tables.c_str());
  }
  // The cases cover either side to move, a win for Black, a halfmove clock that is not zero and a
  // drawn rook ending. In the last one the game has to be played until the castling right is gone,
  // so its plies are not empty.
  const struct {
    const char* fen;
    double result;
    bool atOnce;  // adjudicated before the first move
  } cases[] = {
      {"8/8/8/4k3/8/8/8/KQ6 w - - 0 1", 1.0, true},
      {"8/8/8/4k3/8/8/8/KQ6 b - - 0 1", 1.0, true},
      {"8/8/8/4K3/8/8/8/kq6 w - - 0 1", 0.0, true},
      {"7k/8/8/8/8/8/8/KR6 w - - 37 60", 1.0, true},
      {"8/8/3k4/3r4/8/3R4/3K4/8 w - - 0 1", 0.5, true},
      {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", 1.0, false},  // castling rights keep the tables out
  };
  for (const auto& c : cases) {
    Board board;
    const GameRecord game = playFrom(c.fen, tinySettings(), &board);
    EXPECT_EQ(game.end, GameEnd::TablebaseAdjudicated) << c.fen;
    EXPECT_EQ(game.whiteResult, c.result) << c.fen;
    EXPECT_EQ(game.plies.empty(), c.atOnce) << c.fen;
  }
  {
    QuietOutput quiet;
    // The tables are global, so they are unloaded for the tests that follow, and the probe below
    // shows that they are gone. The loop above uses only EXPECT checks, so a failed case still
    // reaches this line.
    tb_init("<empty>");
  }
  Board board;
  ASSERT_TRUE(boardFromFEN(&board, cases[0].fen, 0));
  double result;
  EXPECT_FALSE(tablebaseResult(&board, &result));
}

TEST_F(DatagenOpening, OpeningsAreBalancedAndFollowTheSeed) {
  QuietOutput quiet;
  OpeningSettings opening;
  opening.nodes = 300;
  char fens[3][128];
  for (int i = 0; i < 3; i++) {
    // Runs 0 and 1 get the seed of game 0, run 2 that of game 1. The first two openings must
    // therefore match and the third must differ.
    std::mt19937_64 rng(gameSeed(7, 0, i == 2 ? 1 : 0));
    Board board;
    chooseOpening(datagenThreads(), &board, opening, &rng);
    boardToFEN(&board, fens[i]);
    EXPECT_EQ(gamePly(&board), opening.randomPlies) << fens[i];
    Move best;
    newGame(datagenThreads());
    // Searches the chosen position again with the opening's own node limit. The bound is
    // inclusive: a value equal to opening.balance still passes.
    const int value = searchPosition(datagenThreads(), &board, opening.nodes, &best);
    EXPECT_LE(std::abs(value), opening.balance) << fens[i];
  }
  EXPECT_STREQ(fens[0], fens[1]);
  EXPECT_STRNE(fens[0], fens[2]);
}

TEST_F(DatagenOpening, Chess960StartsAreTheNineHundredAndSixty) {
  std::mt19937_64 rng(11);
  std::set<std::string> seen;
  // If the 960 starts are equally likely, 20000 draws give each about 21 chances, so missing one
  // is very unlikely. The fixed seed makes the outcome the same in every run.
  for (int i = 0; i < 20000; i++) {
    const std::string fen = chess960Start(&rng);
    Board board;
    ASSERT_TRUE(boardFromFEN(&board, fen.c_str(), 1)) << fen;
    const Bitboard whiteRank = board.colours[WHITE] & Ranks[0];
    const Bitboard bishops = board.pieces[BISHOP] & whiteRank, rooks = board.pieces[ROOK] & whiteRank;
    const int king = getlsb(board.pieces[KING] & whiteRank);
    ASSERT_EQ(popcount(bishops), 2) << fen;
    // On one rank, squares whose files differ in parity have different colours, so this asks for
    // bishops of opposite colours.
    EXPECT_NE(fileOf(getlsb(bishops)) % 2, fileOf(getmsb(bishops)) % 2) << fen;
    EXPECT_TRUE(getlsb(rooks) < king && king < getmsb(rooks)) << fen;
    // Every rook on the board must carry a castling right, for both sides.
    EXPECT_EQ(board.castlingRooks, board.pieces[ROOK]) << fen;
    // Black's pieces mirror White's.
    for (int file = 0; file < 8; file++) EXPECT_EQ(board.squares[file] + 1, board.squares[56 + file]) << fen;
    seen.insert(fen);
  }
  EXPECT_EQ(seen.size(), 960u);
  // The standard start is one of the 960. Its castling rights are written with the files of the
  // rooks, HAha, instead of KQkq.
  EXPECT_TRUE(seen.count("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1"));
}

TEST_F(DatagenOpening, TheChess960ShareOfGamesStartsFromShuffledBackRanks) {
  QuietOutput quiet;
  OpeningSettings opening;
  opening.nodes = 200;
  opening.balance = 0;
  int shuffled[2] = {0, 0};
  for (double share : {0.0, 1.0}) {
    opening.chess960Share = share;
    for (int game = 0; game < 20; game++) {
      std::mt19937_64 rng(gameSeed(3, 0, game));
      Board board;
      chooseOpening(datagenThreads(), &board, opening, &rng);
      // The comparison picks the counter, 0 for share 0.0 and 1 for share 1.0, and chess960 adds
      // one per shuffled game. Nothing may be counted in the first and all 20 games in the second.
      shuffled[share > 0] += board.chess960;
    }
  }
  EXPECT_EQ(shuffled[0], 0);
  EXPECT_EQ(shuffled[1], 20);
}

}  // namespace
