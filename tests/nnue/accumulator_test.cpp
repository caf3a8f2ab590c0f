// The accumulators against their definition: lazily updated ones equal a refresh
// from scratch after every move of random games, every vector path gives the plain
// path's integers, and a position evaluates as its colour-flipped twin does.
#include <array>

#include "../support/fen_mirror.h"
#include "eval/evaluate.h"
#include "eval/nnue/paths.h"
#include "nnue_support.h"

namespace nnue_test {
namespace {

// What the random games played, so that a test can show it met every kind of move.
struct MoveKinds {
  int castles[2][2] = {};  // [colour][king side]
  int enPassant = 0, nullMoves = 0, reverts = 0;
  int promotions[4] = {};  // knight .. queen
};

void count(MoveKinds* kinds, const Board* board, Move move) {
  if (move == NULL_MOVE) kinds->nullMoves++;
  else if (moveType(move) == CASTLE_MOVE) kinds->castles[board->turn][moveFrom(move) < moveTo(move)]++;
  else if (moveType(move) == ENPASS_MOVE) kinds->enPassant++;
  else if (moveType(move) == PROMOTION_MOVE) kinds->promotions[movePromoType(move) - KNIGHT]++;
}

// Start positions: the perft set (castling, en passant, promotions), openings, and
// Chess960 starts.
std::vector<std::pair<std::string, int>> gameStarts(int openings, int chess960) {
  std::vector<std::pair<std::string, int>> starts;
  for (const std::string& fen : epdFens("perft.epd", 85)) starts.emplace_back(fen, 0);
  for (const std::string& fen : epdFens("openings-8ply.epd", size_t(openings))) starts.emplace_back(fen, 0);
  std::mt19937_64 random(960);
  for (int i = 0; i < chess960; i++) starts.emplace_back(chess960Start(&random), 1);
  return starts;
}

// Plays random games on the thread's board through the search's make and unmake:
// special moves are preferred, a null move comes now and then, and now and then the
// line steps back and goes on elsewhere. `visit` sees the board after every step.
template <typename Visit>
void playRandomGames(ThreadOfOwn* own, const std::vector<std::pair<std::string, int>>& starts, int plies,
                     MoveKinds* kinds, Visit visit) {
  std::mt19937_64 random(2024);
  for (const auto& [fen, chess960] : starts) {
    Board* board = own->setUp(fen, chess960);
    Thread* thread = own->thread;
    std::vector<Move> line;
    for (int ply = 0; ply < plies && thread->height < MAX_PLY - 1; ply++) {
      Move moves[MAX_MOVES], specials[MAX_MOVES];
      const int total = genAllLegalMoves(board, moves);
      if (total == 0) break;
      int special = 0;
      for (int i = 0; i < total; i++)
        if (moveType(moves[i]) != NORMAL_MOVE) specials[special++] = moves[i];
      Move move = special && random() % 2 ? specials[random() % special] : moves[random() % total];
      if (!board->checkers && (line.empty() || line.back() != NULL_MOVE) && random() % 16 == 0) move = NULL_MOVE;
      count(kinds, board, move);
      ASSERT_EQ(apply(thread, board, move), 1);
      line.push_back(move);
      visit(thread, board, fen, line);
      if (line.size() > 2 && random() % 6 == 0) {
        for (int back = 1 + int(random() % 2); back > 0; back--) {
          revert(thread, board, line.back());
          line.pop_back();
        }
        kinds->reverts++;
        visit(thread, board, fen, line);
      }
    }
  }
}

std::string lineText(const std::string& fen, const std::vector<Move>& line) {
  std::string text = fen + " moves";
  for (Move move : line) {
    char name[8];
    moveToString(move, name, 1);
    text += " " + (move == NULL_MOVE ? std::string("null") : std::string(name));
  }
  return text;
}

bool sameValues(const Accumulator& a, const Accumulator& b, int perspective) {
  return std::memcmp(a.values[perspective], b.values[perspective], sizeof a.values[perspective]) == 0;
}

TEST(Accumulator, LazyUpdatesEqualARefreshAfterEveryMoveOfRandomGames) {
  useSeededNetwork(1);
  ThreadOfOwn own;
  MoveKinds kinds;
  std::mt19937_64 random(5);
  int checked = 0;
  playRandomGames(&own, gameStarts(60, 60), 90, &kinds,
                  [&](Thread* thread, Board* board, const std::string& fen, const std::vector<Move>& line) {
                    // Some nodes are not evaluated, so later ones update over several plies.
                    if (random() % 3 == 0) return;
                    const Accumulator* lazy = currentAccumulator(thread, board);
                    Accumulator fresh;
                    refreshAccumulatorWith<SimdPath::Plain>(activeNetwork(), board, &fresh);
                    for (int perspective : {WHITE, BLACK})
                      ASSERT_TRUE(sameValues(*lazy, fresh, perspective))
                          << "perspective " << perspective << " after " << lineText(fen, line);
                    checked++;
                  });
  useCompiledInNetwork();

  EXPECT_GT(checked, 10000);
  for (int colour : {WHITE, BLACK})
    for (int kingSide : {0, 1}) EXPECT_GT(kinds.castles[colour][kingSide], 0) << colour << " " << kingSide;
  EXPECT_GT(kinds.enPassant, 0);
  EXPECT_GT(kinds.nullMoves, 0);
  EXPECT_GT(kinds.reverts, 0);
  for (int promotion : kinds.promotions) EXPECT_GT(promotion, 0);
}

// The accumulator of a position kept from an earlier network is not taken for the
// new network's.
TEST(Accumulator, AnotherNetworkRefreshesTheAccumulatorsOfTheSamePosition) {
  ThreadOfOwn own;
  const std::string fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
  int64_t outputs[2];
  for (int seed : {1, 2}) {
    useSeededNetwork(seed);
    Board* board = own.setUp(fen);
    outputs[seed - 1] = networkOutput(currentAccumulator(own.thread, board), board);
    Accumulator fresh;
    refreshAccumulatorWith<SimdPath::Plain>(activeNetwork(), board, &fresh);
    EXPECT_EQ(outputs[seed - 1], networkOutputWith<SimdPath::Plain>(activeNetwork(), &fresh, board));
  }
  useCompiledInNetwork();
  EXPECT_NE(outputs[0], outputs[1]);
}

// Compares one vector path with the plain one on every position the games reach:
// the refresh, the update from the parent, and the output.
template <SimdPath P>
void expectPathEqualsPlain(const Network& network, const Accumulator& parent, const Board* board,
                           const Accumulator& child, const std::string& where) {
  Accumulator plain = child, vector = child;
  refreshAccumulatorWith<SimdPath::Plain>(network, board, &plain);
  refreshAccumulatorWith<P>(network, board, &vector);
  for (int perspective : {WHITE, BLACK}) ASSERT_TRUE(sameValues(plain, vector, perspective)) << "refresh " << where;
  updateAccumulatorWith<P>(network, &parent, &vector);
  for (int perspective : {WHITE, BLACK}) ASSERT_TRUE(sameValues(plain, vector, perspective)) << "update " << where;
  ASSERT_EQ(networkOutputWith<P>(network, &vector, board), networkOutputWith<SimdPath::Plain>(network, &plain, board))
      << "output " << where;
}

// Vector paths the compiler's target does not have are not built.
template <SimdPath P>
void expectPathEqualsPlainIfBuilt(const Network& network, const Accumulator& parent, const Board* board,
                                  const Accumulator& child, const std::string& where) {
  if constexpr (P <= BuildPath) expectPathEqualsPlain<P>(network, parent, board, child, where);
}

struct PathCase {
  const char* what;
  int featureRange;  // 1500: accumulators wrap around int16, in every path alike
};

TEST(Kernels, EveryVectorPathGivesThePlainPathsIntegers) {
#if defined(__AVX512BW__)
  static_assert(BuildPath == SimdPath::Avx512, "the build takes its widest vector path");
#endif
  const PathCase cases[] = {{"clamped on both sides", 60}, {"wrapping around", 1500}};
  for (const PathCase& c : cases) {
    NetworkShape shape;
    shape.featureRange = c.featureRange;
    useSeededNetwork(3, shape);
    const Network& network = activeNetwork();
    ThreadOfOwn own;
    MoveKinds kinds;
    int compared = 0;
    playRandomGames(&own, gameStarts(40, 20), 30, &kinds,
                    [&](Thread* thread, Board* board, const std::string& fen, const std::vector<Move>& line) {
                      if (line.empty()) return;
                      // The parent's board, from the undo record the make filled.
                      Board before = *board;
                      Undo* undo = &thread->undoRecords[thread->height - 1];
                      if (line.back() == NULL_MOVE) revertNullMove(&before, undo);
                      else revertMove(&before, line.back(), undo);
                      Accumulator parent;
                      refreshAccumulatorWith<SimdPath::Plain>(network, &before, &parent);
                      const Accumulator& child = thread->accumulators[thread->height];
                      const std::string where = std::string(c.what) + " after " + lineText(fen, line);
                      expectPathEqualsPlainIfBuilt<SimdPath::Sse41>(network, parent, board, child, where);
                      expectPathEqualsPlainIfBuilt<SimdPath::Avx2>(network, parent, board, child, where);
                      expectPathEqualsPlainIfBuilt<SimdPath::Avx512>(network, parent, board, child, where);
                      compared++;
                    });
    EXPECT_GT(compared, 3000) << c.what;
  }
  useCompiledInNetwork();
}

// The network sees the board from the side to move's first rank, its own pieces
// first, so the colour-flipped twin is the same input: the same evaluation exactly.
TEST(Evaluation, APositionAndItsColourFlippedTwinEvaluateTheSameForTheSideToMove) {
  std::vector<std::string> fens = epdFens("perft.epd", 85);
  for (const std::string& fen : epdFens("openings-8ply.epd", 400)) fens.push_back(fen);
  for (bool compiledIn : {false, true}) {
    if (compiledIn) useCompiledInNetwork();
    else useSeededNetwork(4);
    ThreadOfOwn own, twin;
    for (const std::string& fen : fens) {
      const int eval = evaluateBoard(own.thread, own.setUp(fen));
      EXPECT_EQ(eval, evaluateBoard(twin.thread, twin.setUp(mirrorFEN(fen)))) << fen;
    }
  }
}

}  // namespace
}  // namespace nnue_test
