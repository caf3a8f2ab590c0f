// The go command: its limits, the search, pondering and the bestmove line.

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <string_view>

#include "board/movegen.h"
#include "search/search.h"
#include "search/timeman.h"
#include "uci/uci.h"
#include "uci/words.h"

namespace {

// A signed decimal prefix of the token, saturated to int; 0 when there is none.
int tokenInteger(std::string_view token) {
  if (!token.empty() && token[0] == '+') token.remove_prefix(1);
  long long value = 0;
  const std::from_chars_result result = std::from_chars(token.data(), token.data() + token.size(), value);
  if (result.ec == std::errc::result_out_of_range) value = token[0] == '-' ? INT_MIN : INT_MAX;
  return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

uint64_t tokenNodes(std::string_view token) {
  double value = 0;
  std::from_chars(token.data(), token.data() + token.size(), value);
  if (!(value > 0)) return 0;
  return value >= 18446744073709551615.0 ? UINT64_MAX : uint64_t(value);
}

struct GoValues {
  int wtime, btime, winc, binc, movesToGo, depth, moveTime, mate;
  uint64_t nodes;
  bool infinite, searchMoves, ponder, sawWtime, sawBtime, sawDepth, sawMoveTime, sawNodes, sawMate;
};

// Reads a keyword's value; a keyword with nothing after it counts as absent.
bool readKeyword(std::string_view token, Words* tokens, GoValues* v) {
  struct Keyword {
    const char* word;
    int GoValues::*field;
    bool GoValues::*seen;
  };
  static constexpr Keyword Integers[] = {
      {"wtime", &GoValues::wtime, &GoValues::sawWtime},
      {"btime", &GoValues::btime, &GoValues::sawBtime},
      {"winc", &GoValues::winc, nullptr},
      {"binc", &GoValues::binc, nullptr},
      {"movestogo", &GoValues::movesToGo, nullptr},
      {"depth", &GoValues::depth, &GoValues::sawDepth},
      {"movetime", &GoValues::moveTime, &GoValues::sawMoveTime},
      {"mate", &GoValues::mate, &GoValues::sawMate},
  };
  for (const Keyword& keyword : Integers) {
    if (token != keyword.word) continue;
    const std::string_view value = tokens->next();
    if (value.empty()) return true;
    v->*keyword.field = tokenInteger(value);
    if (keyword.seen) v->*keyword.seen = true;
    return true;
  }
  if (token == "nodes") {
    const std::string_view value = tokens->next();
    if (!value.empty()) v->nodes = tokenNodes(value), v->sawNodes = true;
    return true;
  }
  if (token == "infinite") return v->infinite = true;
  if (token == "searchmoves") return v->searchMoves = true;
  if (token == "ponder") return v->ponder = true;
  return false;
}

// Adds each legal move named by the token, once.
void collectRootMove(std::string_view token, const Move* legal, int count, int chess960, SearchLimits* limits,
                     int* collected) {
  char text[6];
  for (int i = 0; i < count; i++) {
    moveToString(legal[i], text, chess960);
    if (token != text) continue;
    Move* end = limits->rootMoveList + *collected;
    if (std::find(limits->rootMoveList, end, legal[i]) == end) limits->rootMoveList[(*collected)++] = legal[i];
  }
}

// A search that no limit of its own ends, or only the mate it looks for.
bool endsOnStop(const SearchLimits& limits) {
  const bool otherLimit = limits.manageTime || limits.useMoveTime || limits.useDepthLimit || limits.useNodeLimit;
  return limits.isInfinite || (limits.useMateLimit && !otherLimit);
}

}  // namespace

int parseGoCommand(const char* command, Board* board, int multiPVSetting, SearchLimits* limits, bool* ponder) {
  std::memset(static_cast<void*>(limits), 0, sizeof *limits);
  Move legal[MAX_MOVES];
  const int count = genAllLegalMoves(board, legal);

  GoValues v{};
  v.movesToGo = -1;
  int collected = 0;
  Words tokens{command};
  tokens.next();  // the word go
  for (std::string_view token = tokens.next(); !token.empty(); token = tokens.next())
    if (!readKeyword(token, &tokens, &v)) collectRootMove(token, legal, count, board->chess960, limits, &collected);

  const bool white = board->turn == WHITE;
  limits->time = white ? v.wtime : v.btime;
  limits->inc = white ? v.winc : v.binc;
  limits->movesToGo = v.movesToGo;
  limits->moveTimeMs = v.moveTime;
  limits->maxDepth = v.depth;
  limits->maxNodes = v.nodes;
  limits->useMoveTime = v.moveTime != 0;
  limits->isInfinite = v.infinite;
  limits->useDepthLimit = v.depth != 0;
  limits->useNodeLimit = v.nodes != 0;
  // A searchmoves list naming no legal move restricts nothing.
  limits->useRootMoveList = v.searchMoves && collected > 0;
  limits->useMateLimit = v.sawMate;
  limits->maxMate = v.mate;
  // A depth, node or mate limit given with the mover's clock keeps to that clock as
  // well, whichever ends the search first: a GUI that sends both must not lose on
  // time. A mate search alone runs like an infinite one until it finds its mate.
  const bool moverClock = white ? v.sawWtime : v.sawBtime;
  limits->manageTime = !(v.sawMoveTime || v.infinite) && (moverClock || !(v.sawDepth || v.sawNodes || v.sawMate));
  limits->multiPV = std::min(multiPVSetting, limits->useRootMoveList ? collected : count);
  *ponder = v.ponder;
  return count;
}

void* uciGo(void* argument) {
  const double start = getRealTime();
  GoRequest* request = static_cast<GoRequest*>(argument);
  Board* board = request->board;

  SearchLimits limits;
  bool ponder;
  IS_PONDERING.store(0);
  parseGoCommand(request->command, board, request->multiPV, &limits, &ponder);
  limits.start = start;
  if (ponder) IS_PONDERING.store(1);
  request->openEnded.store(ponder || endsOnStop(limits));
  request->infinite.store(limits.isInfinite);
  request->ponder.store(ponder);
  PONDERLOCK.release();

  Move best, ponderMove;
  getBestMove(request->threads, board, &limits, &best, &ponderMove);
  // An infinite search that ran out of depth still answers only on stop, like a
  // ponder search, and so does a mate search that did not find its mate; a stop
  // that came first clears the flag again (see stopSearch).
  const bool mateFound = !limits.isInfinite && mateLimitReached(request->threads->progress, &limits);
  if (endsOnStop(limits) && !mateFound) IS_PONDERING.store(1);
  for (int pondering; (pondering = IS_PONDERING.load()) != 0;) IS_PONDERING.wait(pondering);

  // Cleared before bestmove is seen, so that commands the loop kept for the end of
  // this search are handled by the next line the GUI sends after it.
  request->openEnded.store(false);
  request->infinite.store(false);
  request->ponder.store(false);

  // With no legal move the protocol's null move is the only honest answer.
  char bestText[6] = "0000", ponderText[6];
  if (best != NONE_MOVE) moveToString(best, bestText, board->chess960);
  flockfile(stdout);  // one line, whatever the reading thread prints meanwhile
  std::printf("bestmove %s ", bestText);
  if (ponderMove != NONE_MOVE) {
    moveToString(ponderMove, ponderText, board->chess960);
    std::printf("ponder %s", ponderText);
  }
  std::printf("\n");
  std::fflush(stdout);
  funlockfile(stdout);
  READYLOCK.release();
  return nullptr;
}
