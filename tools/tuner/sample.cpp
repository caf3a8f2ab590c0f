/*
 * Turns labelled lines into samples whose evaluation halves are linear in the open values. Lines
 * are shared out among threads, each with its own engine Thread and board. A position that is in
 * check or has a winning capture is dropped; for the rest, the fixed part of the evaluation and
 * the net count of each open slot are stored, and the record is compared with the engine's own
 * evaluation. The threads' parts are joined at the end.
 */
#include "sample.h"

#include "flip.h"
#include "model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "board/bitboards.h"
#include "board/board.h"
#include "board/movegen.h"
#include "eval/evaluate.h"
#include "search/movepicker.h"
#include "search/thread.h"

namespace {

// Limit on the scores read from the data, in both directions: 12000 is stored as 3000.
constexpr int ScoreClip = 3000;

const int* const PSQTables[6] = {PawnPSQT, KnightPSQT, BishopPSQT, RookPSQT, QueenPSQT, KingPSQT};

// Counts of every slot for one position, with the list of slots touched.
struct Trace {
  // Must be all zero when a trace starts. traceAll resets only the length, so whoever reads a
  // trace has to clear the counts it touched.
  int count[TUNED_SLOTS];
  uint16_t touched[TUNED_SLOTS];
  int length;
};

// A zero count does not prove that a slot is new, since a White +1 and a Black -1 cancel. The scan
// keeps each slot listed at most once, so touched cannot outgrow its array.
void addToTrace(Trace* trace, int slot, int coefficient) {
  if (trace->count[slot] == 0) {
    bool listed = false;
    for (int i = 0; i < trace->length && !listed; i++) listed = trace->touched[i] == slot;
    if (!listed) trace->touched[trace->length++] = static_cast<uint16_t>(slot);
  }
  trace->count[slot] += coefficient;
}

void tracePieces(const Board* board, Trace* trace) {
  for (int sq = 0; sq < 64; sq++) {
    const int piece = board->squares[sq];
    if (piece == EMPTY) continue;
    const int colour = pieceColour(piece);
    // Black reads the table from the mirrored square with a minus sign: a pawn on e7 is 52 ^ 56 =
    // 12, the slot of e2, so it cancels a White pawn there.
    addToTrace(trace, pieceType(piece) * 64 + (colour == WHITE ? sq : sq ^ 56), colour == WHITE ? 1 : -1);
  }
}

// The shelter and storm entries a king reads: three files around it, nearest pawns ahead.
void traceKingPawns(const Board* board, int colour, Trace* trace) {
  const int king = getlsb(board->pieces[KING] & board->colours[colour]);
  const int sign = colour == WHITE ? 1 : -1;
  // The offsets follow the layout of the engine's arrays. A shelter entry with kingsFile 1, file 6
  // and distance 1 is SHELTER_BASE + 64 + 48 + 1 = SHELTER_BASE + 113.
  forEachShelterFile(board, colour, king, [&](const ShelterFile& f) {
    addToTrace(trace, SHELTER_BASE + f.kingsFile * 64 + f.file * 8 + f.ourDistance, sign);
    addToTrace(trace, STORM_BASE + f.blocked * 32 + mirrorFile(f.file) * 8 + f.theirDistance, sign);
  });
}

bool hasWinningCapture(Board* board) {
  Move moves[MAX_MOVES];
  const int count = genAllNoisyMoves(board, moves);
  for (int i = 0; i < count; i++) {
    // The exchange test comes first, and legality is tested only for moves that pass it, by
    // playing them. The move is taken back before the answer is used, so the board is unchanged on
    // every path.
    if (!staticExchangeEvaluation(board, moves[i], 1)) continue;
    Undo undo;
    applyMove(board, moves[i], &undo);
    const bool legal = moveWasLegal(board);
    revertMove(board, moves[i], &undo);
    if (legal) return true;
  }
  return false;
}

// The packed sum of every term before complexity (the tuner's thread has contempt 0).
int packedTerms(Thread* thread, Board* board, EvalInfo* ei) {
  // Fills ei for the terms that follow; makeSample later hands the same ei to evaluateComplexity.
  initEvalInfo(thread, board, ei);
  const int eval = evaluateTerms(thread, board, ei);
  return eval + evaluateClosedness(ei, board);
}

void fillRows(const Board* board, Sample* sample) {
  sample->rowCount = 0;
  forEachPKInput(board, [&](int row) { sample->rows[sample->rowCount++] = static_cast<uint8_t>(row); });
}

// "FEN | score | result"; false on anything else.
bool parseLine(char* line, const char** fen, float* score, float* result) {
  // Works in place: the first bar is overwritten with a terminator, so fen points into the
  // caller's line and lives only as long as it. Text after a number is ignored, which lets the
  // newline stay.
  char* first = std::strchr(line, '|');
  char* second = first ? std::strchr(first + 1, '|') : nullptr;
  if (!second) return false;
  *first = '\0';
  char* end;
  const double cp = std::strtod(first + 1, &end);
  if (end == first + 1) return false;
  const double res = std::strtod(second + 1, &end);
  if (end == second + 1 || (res != 0.0 && res != 0.5 && res != 1.0)) return false;
  *fen = line;
  *score = static_cast<float>(cp < -ScoreClip ? -ScoreClip : cp > ScoreClip ? ScoreClip : cp);
  *result = static_cast<float>(res);
  return true;
}

// The limit applies to all files together, because lines keeps growing from one call to the next.
void readLines(const std::string& path, uint64_t limit, std::vector<std::string>* lines) {
  const bool compressed = path.size() > 3 && path.compare(path.size() - 3, 3, ".xz") == 0;
  FILE* file = compressed ? popen(("xz -dc '" + path + "'").c_str(), "r") : std::fopen(path.c_str(), "r");
  if (!file) return;
  char buffer[512];
  while (lines->size() < limit && std::fgets(buffer, sizeof buffer, file)) lines->emplace_back(buffer);
  if (compressed) pclose(file);
  else std::fclose(file);
}

void append(Dataset* to, const Dataset& from) {
  // Samples index into their own dataset's features, so they shift on joining: with 1000 features
  // already present, a firstFeature of 12 becomes 1012.
  const uint32_t offset = static_cast<uint32_t>(to->features.size());
  to->features.insert(to->features.end(), from.features.begin(), from.features.end());
  for (Sample s : from.samples) {
    s.firstFeature += offset;
    to->samples.push_back(s);
  }
}

void traceAll(const Board* board, Trace* trace) {
  trace->length = 0;
  tracePieces(board, trace);
  traceKingPawns(board, WHITE, trace);
  traceKingPawns(board, BLACK, trace);
}

}  // namespace

// Gives the net count of every slot, closed ones included, then restores the zeros that the next
// trace relies on.
void traceSlots(const Board* board, int counts[TUNED_SLOTS]) {
  static thread_local Trace trace;
  traceAll(board, &trace);
  for (int slot = 0; slot < TUNED_SLOTS; slot++) counts[slot] = trace.count[slot];
  for (int i = 0; i < trace.length; i++) trace.count[trace.touched[i]] = 0;
}

// Closed slots keep their compiled value and stay in a sample's base. Ranks count from 0 here, so
// pawns are open on ranks 3 to 6, and knights and kings on ranks 2 to 7; the other pieces are
// closed only on a1 and a8.
bool slotIsOpen(int slot) {
  if (slot < SHELTER_BASE) {
    const int type = slot / 64, sq = slot % 64, rank = sq / 8;
    if (type == PAWN) return rank >= 2 && rank <= 5;
    if (type == KNIGHT || type == KING) return rank >= 1 && rank <= 6;
    return sq != 0 && sq != 56;
  }
  if (slot < STORM_BASE) {
    // Undoes the index built in traceKingPawns: SHELTER_BASE + 113 gives same 1 and file 6, which
    // is closed.
    const int same = (slot - SHELTER_BASE) / 64, file = (slot - SHELTER_BASE) / 8 % 8, d = slot % 8;
    return !(same == 0 && file == 0) && !(same == 1 && (file >= 6 || d == 0));
  }
  const int blocked = (slot - STORM_BASE) / 32, m = (slot - STORM_BASE) / 8 % 4, d = slot % 8;
  return !(blocked == 0 && m == 0) && !(blocked == 1 && (m == 3 || d == 0));
}

// Slots run through the six piece-square tables, then the shelter, then the storm, with the last
// two read as flat arrays.
int slotValue(int slot) {
  if (slot < SHELTER_BASE) return PSQTables[slot / 64][slot % 64];
  if (slot < STORM_BASE) return (&KingShelter[0][0][0])[slot - SHELTER_BASE];
  return (&KingStorm[0][0][0])[slot - STORM_BASE];
}

bool makeSample(Thread* thread, const char* fen, float result, float score, Dataset* out, bool* matches) {
  Board* board = &thread->board;
  *matches = true;
  if (!boardFromFEN(board, fen, 0)) return false;
  board->thread = thread;
  // The static evaluation alone does not settle such positions. matches is already true here, so a
  // rejected position does not count as a mismatch.
  if (board->checkers || hasWinningCapture(board)) return false;

  EvalInfo ei;
  const int packed = packedTerms(thread, board, &ei);
  const int network = computePKNetwork(board);

  Sample s{};
  s.result = result;
  s.score = score;
  s.networkMg = scoreMidgame(network);
  s.networkEg = scoreEndgame(network);
  // The huge endgame half keeps the limit at zero from taking effect, so the raw amount is stored.
  // The blends apply the limit themselves, against whatever endgame value the tuned entries give.
  s.complexity = static_cast<int16_t>(scoreEndgame(evaluateComplexity(&ei, board, packScore(0, 30000))));
  s.tempo = static_cast<int8_t>(board->turn == WHITE ? Tempo : -Tempo);
  s.phase = static_cast<uint8_t>(gamePhase(board));
  // The scale factor can depend on who is ahead, so it is asked for once with each sign; the
  // blends pick by the sign of the endgame half.
  s.factor[0] = static_cast<uint8_t>(evaluateScaleFactor(board, packScore(0, 1)));
  s.factor[1] = static_cast<uint8_t>(evaluateScaleFactor(board, packScore(0, -1)));
  fillRows(board, &s);

  static thread_local Trace trace;
  traceAll(board, &trace);

  // The base is what remains without the network and the open slots. If packed is 50, the network
  // 8 and one open slot of value 12 counts once, the base is 30, and sampleHalves gets 30 + 8 + 12
  // = 50 back.
  s.baseMg = scoreMidgame(packed) - s.networkMg;
  s.baseEg = scoreEndgame(packed) - s.networkEg;
  s.firstFeature = static_cast<uint32_t>(out->features.size());
  for (int i = 0; i < trace.length; i++) {
    const int slot = trace.touched[i], count = trace.count[slot];
    // Cleared before the skip below, so that closed slots leave no count behind for the next
    // position.
    trace.count[slot] = 0;
    if (count == 0 || !slotIsOpen(slot)) continue;
    s.baseMg -= count * scoreMidgame(slotValue(slot));
    s.baseEg -= count * scoreEndgame(slotValue(slot));
    out->features.push_back({static_cast<uint16_t>(slot), static_cast<int16_t>(count)});
  }
  s.featureCount = static_cast<uint16_t>(out->features.size() - s.firstFeature);
  // The sample stays in the dataset even if the check that follows fails; the caller learns of it
  // through matches.
  out->samples.push_back(s);

  *matches = blendExact(s, scoreMidgame(packed), scoreEndgame(packed)) == evaluateBoardUncached(thread, board);
  return true;
}

namespace {

// Adds the sample of one labelled line to data; counts it in report.
void addLine(Thread* thread, char* line, Dataset* data, LoadReport* report) {
  const char* fen;
  float score, result;
  if (!parseLine(line, &fen, &score, &result)) {
    report->unreadable++;
    return;
  }
  bool matches;
  if (!makeSample(thread, fen, result, score, data, &matches)) report->notQuiet++;
  else report->kept++;
  report->mismatches += !matches;
}

}  // namespace

LoadReport loadDatasets(const std::vector<std::string>& paths, int threads, uint64_t limit, bool twins, Dataset* train,
                        Dataset* valid) {
  std::vector<std::string> lines;
  for (const std::string& path : paths) readLines(path, limit, &lines);
  // Counts only the lines read, so with twins the other counts can add up to twice as much.
  LoadReport total{lines.size(), 0, 0, 0, 0};
  std::vector<Dataset> parts(2 * threads);
  std::vector<LoadReport> reports(threads, LoadReport{});
  std::vector<std::thread> workers;
  // Rounded up so that no line is left over: 10 lines on 4 threads give chunks of 3, 3, 3 and 1.
  const size_t chunk = (lines.size() + threads - 1) / threads;

  for (int t = 0; t < threads; t++)
    workers.emplace_back([&, t] {
      Thread* thread = createThreadPool(1);
      for (size_t i = t * chunk; i < std::min(lines.size(), (t + 1) * chunk); i++) {
        // Every tenth block of BLOCK_LINES lines goes to validation, which keeps neighbouring
        // lines together. The block follows from the overall line number, so the split does not
        // change with the thread count.
        Dataset* part = &parts[2 * t + ((i / BLOCK_LINES) % 10 == 9)];
        // The twin has to be made first, because addLine cuts the line at its first bar. It goes
        // into the same part as its original, so the two never end up on opposite sides of the
        // split.
        std::string twin = twins ? flipLine(lines[i]) : std::string();
        addLine(thread, lines[i].data(), part, &reports[t]);
        if (twins) addLine(thread, twin.data(), part, &reports[t]);
      }
      deleteThreadPool(thread);
    });
  for (auto& worker : workers) worker.join();

  // Chunks are contiguous, so joining them in thread order restores the order of the input.
  for (int t = 0; t < threads; t++) {
    append(train, parts[2 * t]);
    append(valid, parts[2 * t + 1]);
    total.kept += reports[t].kept;
    total.notQuiet += reports[t].notQuiet;
    total.unreadable += reports[t].unreadable;
    total.mismatches += reports[t].mismatches;
  }
  return total;
}

// The added options write through pointers into s, so s must outlive the parsing.
std::vector<ToolOption> withDataOptions(DataSettings* s, std::vector<ToolOption> options) {
  options.push_back(pathListOption("--data", &s->files));
  options.push_back(numberOption("--threads", 1, 256, &s->threads));
  options.push_back(switchOption("--twins", &s->twins));
  options.push_back(numberOption("--limit", 1, 1e15, &s->limit));
  return options;
}
