// go mate through the pipes of the real binary: a search that stops once it has
// proved a mate short enough, judged by an exhaustive search over the board code,
// and one that otherwise keeps on like an infinite search until stop.

#include "../support/fen_mirror.h"
#include "uci_support.h"

namespace {

// Exhaustive mate search, independent of the engine's search.
// True when the side to move mates within moves of its own.
bool matesWithin(Board& board, int moves);

// True when the side to move, whatever it plays, is mated within moves of the
// opponent; a stalemate or a move that holds out longer saves it.
bool matedWithin(Board& board, int moves) {
  Move list[MAX_MOVES];
  const int count = genAllLegalMoves(&board, list);
  if (count == 0) return board.checkers != 0;
  if (moves == 0) return false;
  for (int i = 0; i < count; i++) {
    Undo undo;
    applyMove(&board, list[i], &undo);
    const bool lost = matesWithin(board, moves);
    revertMove(&board, list[i], &undo);
    if (!lost) return false;
  }
  return true;
}

bool matesWithin(Board& board, int moves) {
  Move list[MAX_MOVES];
  const int count = genAllLegalMoves(&board, list);
  for (int i = 0; i < count; i++) {
    Undo undo;
    applyMove(&board, list[i], &undo);
    // On the last move only a check can mate.
    const bool wins = (moves > 1 || board.checkers) && matedWithin(board, moves - 1);
    revertMove(&board, list[i], &undo);
    if (wins) return true;
  }
  return false;
}

// Moves to the shortest mate for the side to move, 0 when there is none within limit.
int mateDistance(const std::string& fen, int limit) {
  bool ok;
  Board board = boardAfter(fen, {}, 0, &ok);
  EXPECT_TRUE(ok) << fen;
  for (int moves = 1; moves <= limit; moves++)
    if (matesWithin(board, moves)) return moves;
  return 0;
}

// The mate reported by an info line, 0 for a centipawn score.
int reportedMate(const std::string& line) {
  const std::vector<std::string> w = splitWords(line);
  for (size_t i = 0; i + 2 < w.size(); i++)
    if (w[i] == "score") return w[i + 1] == "mate" ? std::stoi(w[i + 2]) : 0;
  return 0;
}

struct MateCase {
  const char* fen;
  int distance;  // as an outside engine found it; the exhaustive search confirms it
};

const MateCase MateCases[] = {
    {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", 1},
    {"k7/8/8/2K5/8/8/8/7R w - - 0 1", 2},
    {"1k6/8/8/1K6/8/8/8/7R w - - 0 1", 3},
    {"6k1/8/8/5K2/8/8/8/1R6 w - - 0 1", 3},
    {"r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1", 3},
};

constexpr int AskedMate = 3;

TEST(GoMate, AnswersAtOnceWithAMoveThatMatesWithinTheMovesAsked) {
  ReadyEngine engine;
  for (const MateCase& c : MateCases)
    for (const std::string& fen : {std::string(c.fen), mirrorFEN(c.fen)}) {
      SCOPED_TRACE(fen);
      ASSERT_EQ(mateDistance(fen, c.distance), c.distance);
      engine.ask("ucinewgame");
      engine.ask("position fen " + fen);
      engine.send("go mate " + std::to_string(AskedMate));
      // No stop is sent: the proved mate ends the search.
      const GoOutcome outcome = collectSearch(engine, 30s);
      expectLegalBestmove(outcome, fen);
      ASSERT_FALSE(outcome.infos.empty());
      const std::string& last = outcome.infos.back();
      expectWellFormedInfo(last, fen);
      const int claimed = reportedMate(last);
      EXPECT_GE(claimed, c.distance) << last;
      EXPECT_LE(claimed, AskedMate) << last;
      // The move keeps the claim: every defence is mated in the moves left.
      bool ok;
      Board after = boardAfter(fen, {outcome.bestmove.at(1)}, 0, &ok);
      ASSERT_TRUE(ok);
      EXPECT_TRUE(matedWithin(after, claimed - 1)) << outcome.bestmove.at(1);
    }
}

// Searches that must go on until stop: no mate at all, a draw whose depths run
// out at once, a mate longer than the one asked for, and an infinite search
// that finds its mate.
TEST(GoMate, WithoutAShortEnoughMateItSearchesUntilStop) {
  const char* const MateInFour = "3k4/8/8/8/3K4/8/8/7Q w - - 0 1";
  ASSERT_EQ(mateDistance(MateInFour, AskedMate), 0);
  const struct {
    std::string fen, go;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "go mate 3"},
      {"8/8/8/4k3/8/8/8/4K3 w - - 0 1", "go mate 3"},
      {MateInFour, "go mate 3"},
      {mirrorFEN(MateInFour), "go mate 3"},
      {MateCases[1].fen, "go mate 1"},
      {MateCases[1].fen, "go infinite mate 3"},
  };
  ReadyEngine engine;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fen + " " + c.go);
    engine.ask("ucinewgame");
    engine.ask("position fen " + c.fen);
    engine.send(c.go);
    for (const std::string& line : engine.drain(700ms)) EXPECT_EQ(line.rfind("info", 0), 0u) << line;
    // The search holds its answer, yet isready is answered at once.
    engine.send("isready");
    const std::vector<std::string> lines = engine.readUntil("readyok", 5s);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "readyok");
    for (const std::string& line : lines) EXPECT_NE(line.rfind("bestmove", 0), 0u) << line;
    engine.send("stop");
    const GoOutcome outcome = collectSearch(engine, 10s);
    expectLegalBestmove(outcome, c.fen);
  }
}

TEST(GoMate, OtherLimitsStillEndTheSearch) {
  const char* const StartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  ReadyEngine engine;
  for (const char* go :
       {"go mate 3 movetime 300", "go mate 3 depth 5", "go mate 3 nodes 20000", "go mate 3 wtime 1000 btime 1000"}) {
    SCOPED_TRACE(go);
    engine.ask("position startpos");
    engine.send(go);
    const GoOutcome outcome = collectSearch(engine, 10s);
    expectLegalBestmove(outcome, StartFEN);
    if (std::string(go).find("depth") != std::string::npos) {
      ASSERT_FALSE(outcome.infos.empty());
      EXPECT_EQ(infoValue(outcome.infos.back(), "depth"), 5);
    }
  }
}

}  // namespace
