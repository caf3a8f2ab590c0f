#include "search/movepicker.h"

#include <algorithm>

#include "search/thread.h"
#include "search/tt.h"

const int SEEPieceValues[8] = {100, 450, 450, 675, 1300, 0, 0, 0};

namespace {

constexpr int MVVAugment[5] = {0, 2400, 2400, 4800, 9600};

constexpr int QueenPromotionBonus = 64000;

// History learning: after a cutoff at depth d, the entry of each move tried changes by
// HistoryStep * (+-bonus) - entry * bonus / HistoryDecay, with bonus = min(d * d,
// HistoryBonusMax); the decay pulls harder the further out an entry is, so that it
// never passes +-HistoryMax.
constexpr int HistoryStep = 32;
constexpr int HistoryDecay = 512;
constexpr int HistoryMax = HistoryStep * HistoryDecay;
constexpr int HistoryBonusMax = 400;
// A shallow cutoff by the only quiet move tried teaches the quiet histories nothing.
constexpr int HistoryLoneQuietDepth = 3;

// Capture histories stay within +-HistoryMax: this base keeps every noisy score positive.
constexpr int NoisyScoreBase = 64000;
static_assert(NoisyScoreBase > HistoryMax);

// The picker keeps each entry's score and slot packed in one key: a larger score gives
// a larger key and, among equal scores, the lower slot does, so the first best entry
// of a scan is simply the largest key, found without a branch per entry.
constexpr int SLOT_MASK = MAX_MOVES - 1;
static_assert((MAX_MOVES & SLOT_MASK) == 0);
// The largest score, a queen promotion's with the largest capture history, still fits.
static_assert(int64_t{NoisyScoreBase + QueenPromotionBonus + MVVAugment[QUEEN] + HistoryMax} * MAX_MOVES < INT32_MAX);

int pickKey(int score, int slot) { return score * MAX_MOVES + (SLOT_MASK - slot); }
int keySlot(int key) { return SLOT_MASK - (key & SLOT_MASK); }
int movedKey(int key, int slot) { return (key & ~SLOT_MASK) | (SLOT_MASK - slot); }

bool isQueenPromotion(Move move) {
  return moveType(move) == PROMOTION_MOVE && movePromoPiece(move) == PROMOTE_TO_QUEEN;
}

bool isRealMove(Move move) { return move != NONE_MOVE && move != NULL_MOVE; }

// The captured type of the capture histories: a pawn for en passant and for every promotion.
int capturedType(const Board* board, Move move) {
  if (moveType(move) == ENPASS_MOVE || moveType(move) == PROMOTION_MOVE) return PAWN;
  return pieceType(board->squares[moveTo(move)]);
}

int16_t* captureHistoryEntry(Thread* thread, Move move) {
  const Board* board = &thread->board;
  const int piece = pieceType(board->squares[moveFrom(move)]);
  return &thread->captureHistory[piece][moveTo(move)][capturedType(board, move)];
}

// The node's two continuation rows: of the moves one and two plies back; null when
// that earlier move does not exist. Shared by every quiet move of the node.
void continuationRows(Thread* thread, ContinuationRow* rows[2]) {
  for (int plane = 0; plane < 2; plane++) {
    const int height = thread->height - 1 - plane;
    const Move previous = thread->playedMoves[height];
    rows[plane] = isRealMove(previous) ? &thread->contHistory[plane][thread->movedPieces[height]][moveTo(previous)]
                                       : nullptr;
  }
}

int16_t* continuationEntry(const Thread* thread, ContinuationRow* row, Move move) {
  return &(*row)[pieceType(thread->board.squares[moveFrom(move)])][moveTo(move)];
}

// Stands in for the row of an earlier move that does not exist: it scores 0.
const ContinuationRow NoContinuation = {};

QuietHistories quietHistories(Thread* thread) {
  ContinuationRow* rows[2];
  continuationRows(thread, rows);
  return {thread->board.squares, thread->history[thread->board.turn], rows[0] ? rows[0] : &NoContinuation,
          rows[1] ? rows[1] : &NoContinuation};
}

void historyOf(const QuietHistories& h, Move move, int* hist, int* counterHist, int* followupHist) {
  const int from = moveFrom(move), to = moveTo(move), piece = pieceType(h.squares[from]);
  *counterHist = (*h.counter)[piece][to];
  *followupHist = (*h.followup)[piece][to];
  *hist = h.butterfly[from][to] + *counterHist + *followupHist;
}

}  // namespace

void getRefutationMoves(Thread* thread, Move* killer1, Move* killer2, Move* counter) {
  const int height = thread->height;
  const Move previous = thread->playedMoves[height - 1];
  *killer1 = thread->killers[height][0];
  *killer2 = thread->killers[height][1];
  *counter = isRealMove(previous)
                 ? thread->counterMoves[!thread->board.turn][thread->movedPieces[height - 1]][moveTo(previous)]
                 : NONE_MOVE;
}

void getHistory(const MovePicker* mp, Move move, int* hist, int* counterHist, int* followupHist) {
  historyOf(mp->histories, move, hist, counterHist, followupHist);
}

int getCaptureHistory(Thread* thread, Move move) {
  return *captureHistoryEntry(thread, move) + (isQueenPromotion(move) ? QueenPromotionBonus : 0);
}

namespace {

void updateEntry(int16_t* entry, int delta, int bonus) {
  *entry = static_cast<int16_t>(*entry + HistoryStep * delta - *entry * bonus / HistoryDecay);
}

int historyBonus(int depth) { return std::min(depth * depth, HistoryBonusMax); }

}  // namespace

void updateKillerMoves(Thread* thread, Move move) {
  Move* killers = thread->killers[thread->height];
  if (killers[0] == move) return;
  killers[1] = killers[0];
  killers[0] = move;
}

// The cutoff move is the last of the quiet moves tried.
void updateHistoryHeuristics(Thread* thread, Move* moves, int length, int depth) {
  const Move best = moves[length - 1];
  const int height = thread->height;
  const Move previous = thread->playedMoves[height - 1];

  updateKillerMoves(thread, best);
  if (isRealMove(previous))
    thread->counterMoves[!thread->board.turn][thread->movedPieces[height - 1]][moveTo(previous)] = best;

  if (length == 1 && depth <= HistoryLoneQuietDepth) return;

  const int bonus = historyBonus(depth);
  ContinuationRow* rows[2];
  continuationRows(thread, rows);
  for (int i = 0; i < length; i++) {
    const int delta = moves[i] == best ? bonus : -bonus;
    updateEntry(&thread->history[thread->board.turn][moveFrom(moves[i])][moveTo(moves[i])], delta, bonus);
    for (ContinuationRow* row : rows)
      if (row) updateEntry(continuationEntry(thread, row, moves[i]), delta, bonus);
  }
}

void updateCaptureHistories(Thread* thread, Move best, Move* moves, int length, int depth) {
  const int bonus = historyBonus(depth);
  for (int i = 0; i < length; i++)
    updateEntry(captureHistoryEntry(thread, moves[i]), moves[i] == best ? bonus : -bonus, bonus);
}

namespace {

// Scores the generated noisy moves, and starts loading each one's child table bucket and
// evaluation-cache word: most captures are searched, and in the quiescence search the
// child would otherwise probe them just after the pick.
void scoreNoisyMovesAndPrefetch(MovePicker* mp, const Board* board) {
  for (int i = 0; i < mp->noisyLeft; i++) {
    const Move move = mp->moves[i];
    const int score = NoisyScoreBase + MVVAugment[capturedType(board, move)] + getCaptureHistory(mp->thread, move);
    mp->values[i] = pickKey(score, i);
    const uint64_t childHash = hashAfterMove(board, move);
    prefetchTTEntry(childHash);
    prefetchCachedEvaluation(mp->thread, childHash);
  }
}

void scoreQuietMoves(MovePicker* mp) {
  int score, counterHist, followupHist;
  for (int i = mp->quietStart; i < mp->quietStart + mp->quietLeft; i++) {
    historyOf(mp->histories, mp->moves[i], &score, &counterHist, &followupHist);
    mp->values[i] = pickKey(score, i);
  }
}

int bestIndex(const MovePicker* mp, int start, int length) {
  int best = mp->values[start];
  for (int i = start + 1; i < start + length; i++) best = std::max(best, mp->values[i]);
  return keySlot(best);
}

// Removes entry i by moving entry last into its place.
Move takeMove(MovePicker* mp, int i, int last) {
  const Move move = mp->moves[i];
  mp->moves[i] = mp->moves[last];
  mp->values[i] = movedKey(mp->values[last], i);
  return move;
}

bool isRefutation(const MovePicker* mp, Move move) {
  return move == mp->firstKiller || move == mp->secondKiller || move == mp->counterMove;
}

void initPicker(MovePicker* mp, Thread* thread, Move hashMove, int stage) {
  mp->stage = stage;
  mp->pickerKind = PICK_ALL;
  mp->threshold = 0;
  mp->hashMove = hashMove;
  mp->thread = thread;
  getRefutationMoves(thread, &mp->firstKiller, &mp->secondKiller, &mp->counterMove);
  mp->histories = quietHistories(thread);
}

}  // namespace

void initMovePicker(MovePicker* mp, Thread* thread, Move hashMove) {
  initPicker(mp, thread, hashMove, STAGE_HASH_MOVE);
}

void initSingularMovePicker(MovePicker* mp, Thread* thread, Move hashMove) {
  initPicker(mp, thread, hashMove, STAGE_GEN_NOISY);
}

void initNoisyMovePicker(MovePicker* mp, Thread* thread, int threshold) {
  mp->stage = STAGE_GEN_NOISY;
  mp->pickerKind = PICK_NOISY;
  mp->threshold = threshold;
  mp->hashMove = mp->firstKiller = mp->secondKiller = mp->counterMove = NONE_MOVE;
  mp->thread = thread;
}

Move selectNextMove(MovePicker* mp, Board* board, int pruneQuiets) {
  switch (mp->stage) {
    case STAGE_HASH_MOVE:
      mp->stage = STAGE_GEN_NOISY;
      if (moveIsPseudoLegal(board, mp->hashMove)) return mp->hashMove;
      [[fallthrough]];

    case STAGE_GEN_NOISY:
      mp->noisyLeft = mp->quietStart = genAllNoisyMoves(board, mp->moves);
      scoreNoisyMovesAndPrefetch(mp, board);
      mp->stage = STAGE_WINNING_NOISY;
      [[fallthrough]];

    case STAGE_WINNING_NOISY:
      while (mp->noisyLeft > 0) {
        const int best = bestIndex(mp, 0, mp->noisyLeft);
        if (mp->values[best] < 0) break;
        if (!staticExchangeEvaluation(board, mp->moves[best], mp->threshold)) {
          mp->values[best] = pickKey(-1, best);
          continue;
        }
        const Move move = takeMove(mp, best, --mp->noisyLeft);
        if (move == mp->hashMove) continue;
        if (move == mp->firstKiller) mp->firstKiller = NONE_MOVE;
        if (move == mp->secondKiller) mp->secondKiller = NONE_MOVE;
        if (move == mp->counterMove) mp->counterMove = NONE_MOVE;
        return move;
      }
      mp->stage = pruneQuiets ? STAGE_LOSING_NOISY : STAGE_FIRST_KILLER;
      if (pruneQuiets) return selectNextMove(mp, board, pruneQuiets);
      [[fallthrough]];

    case STAGE_FIRST_KILLER:
      mp->stage = STAGE_SECOND_KILLER;
      if (!pruneQuiets && mp->firstKiller != mp->hashMove && moveIsPseudoLegal(board, mp->firstKiller))
        return mp->firstKiller;
      [[fallthrough]];

    case STAGE_SECOND_KILLER:
      mp->stage = STAGE_COUNTER;
      if (!pruneQuiets && mp->secondKiller != mp->hashMove && moveIsPseudoLegal(board, mp->secondKiller))
        return mp->secondKiller;
      [[fallthrough]];

    case STAGE_COUNTER:
      mp->stage = STAGE_GEN_QUIET;
      if (!pruneQuiets && mp->counterMove != mp->hashMove && mp->counterMove != mp->firstKiller &&
          mp->counterMove != mp->secondKiller && moveIsPseudoLegal(board, mp->counterMove))
        return mp->counterMove;
      [[fallthrough]];

    case STAGE_GEN_QUIET:
      // Left at zero when pruned, so that a later call with pruneQuiets off finds nothing.
      mp->quietLeft = pruneQuiets ? 0 : genAllQuietMoves(board, mp->moves + mp->quietStart);
      scoreQuietMoves(mp);
      mp->stage = STAGE_QUIETS;
      [[fallthrough]];

    case STAGE_QUIETS:
      while (!pruneQuiets && mp->quietLeft > 0) {
        const int best = bestIndex(mp, mp->quietStart, mp->quietLeft);
        const Move move = takeMove(mp, best, mp->quietStart + --mp->quietLeft);
        if (move != mp->hashMove && !isRefutation(mp, move)) return move;
      }
      mp->stage = STAGE_LOSING_NOISY;
      [[fallthrough]];

    case STAGE_LOSING_NOISY:
      while (mp->pickerKind == PICK_ALL && mp->noisyLeft > 0) {
        const Move move = takeMove(mp, 0, --mp->noisyLeft);
        if (move != mp->hashMove && !isRefutation(mp, move)) return move;
      }
      mp->stage = STAGE_FINISHED;
      return NONE_MOVE;

    default: return NONE_MOVE;
  }
}

bool exchangeAfterFirstCapture(const Board* board, int from, int to, int balance) {
  Bitboard occupied = ((board->colours[WHITE] | board->colours[BLACK]) ^ (1ull << from)) | (1ull << to);
  const Bitboard diagonal = board->pieces[BISHOP] | board->pieces[QUEEN];
  const Bitboard straight = board->pieces[ROOK] | board->pieces[QUEEN];
  Bitboard attackers = allAttackersToSquare(board, occupied, to) & occupied;
  int colour = !board->turn;

  while (true) {
    const Bitboard mine = attackers & board->colours[colour];
    if (!mine) break;

    int nextVictim = PAWN;
    while (nextVictim < KING && !(mine & board->pieces[nextVictim])) nextVictim++;
    occupied ^= 1ull << getlsb(mine & board->pieces[nextVictim]);

    // The capturing piece may uncover a slider behind it.
    if (nextVictim == PAWN || nextVictim == BISHOP || nextVictim == QUEEN)
      attackers |= bishopAttacks(to, occupied) & diagonal;
    if (nextVictim == ROOK || nextVictim == QUEEN) attackers |= rookAttacks(to, occupied) & straight;
    attackers &= occupied;

    colour = !colour;
    balance = -balance - 1 - SEEPieceValues[nextVictim];
    if (balance >= 0) {
      // A king may not capture onto a square the other side still attacks.
      if (nextVictim == KING && (attackers & board->colours[colour])) colour = !colour;
      break;
    }
  }
  return board->turn != colour;
}
