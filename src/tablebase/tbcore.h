// Internals of the Syzygy prober: registry records, the decoder, the index
// encoding and the prober's own compact position with its move generator.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "types.h"

enum TbKind : int { WDL = 0, DTM = 1, DTZ = 2 };

constexpr int TB_PIECES = 7;
constexpr int TB_HASH_SIZE = 4096;
constexpr int TB_NUM_PIECE_ENTRIES = 650;
constexpr int TB_NUM_PAWN_ENTRIES = 861;

extern const char* const tbSuffix[3];
extern const uint32_t tbMagic[3];

// ---- decompression -------------------------------------------------------

struct PairsDecoder {
  const uint8_t* indexTable;
  const uint8_t* sizeTable;   // 16-bit little-endian values
  const uint8_t* blockData;
  uint16_t firstSymbol[33];   // indexed by code length
  uint8_t* symbolLength;      // numSymbols bytes, allocated with the decoder
  const uint8_t* symbolPattern;
  uint8_t blockSizeLog2;
  uint8_t indexBits;
  uint8_t minLength;
  uint8_t constantValue[2];
  uint64_t base[32];          // indexed by length - minLength
  // Bounds established at load time, so that damaged data cannot send a probe
  // outside the mapped file.
  uint64_t numIndexEntries;
  uint32_t numBlocks;     // blocks of data
  uint64_t sizeEntries;   // entries of the size table
  const uint8_t* fileEnd;
};

// ---- index encoding ------------------------------------------------------

struct EncodingInfo {
  PairsDecoder* decoder;
  uint64_t factor[TB_PIECES];
  uint8_t slotPiece[TB_PIECES];
  uint8_t groupSize[TB_PIECES];
};

// ---- registry ------------------------------------------------------------

struct TableEntry {
  uint64_t materialKey;
  const uint8_t* fileBase[3];
  size_t mapping[3];  // length of the mapped view
  std::atomic<bool> ready[3];
  uint8_t pieceCount;
  bool symmetric;
  bool hasPawns;
  bool hasDtm;
  bool hasDtz;
  bool twoKingEncoding;
  uint8_t pawnCounts[2];
};

struct PieceTableEntry : TableEntry {
  EncodingInfo encodings[2 + 1];  // WDL first side, WDL second side, DTZ
  const uint8_t* dtzMap;
  uint32_t dtzMapIndex[4];
  uint8_t dtzFlags;
};

struct PawnTableEntry : TableEntry {
  EncodingInfo encodings[8 + 4];  // WDL slice t at t and 4 + t, DTZ slice t at 8 + t
  const uint8_t* dtzMap;
  uint32_t dtzMapIndex[4][4];
  uint8_t dtzFlags[4];
};

struct HashSlot {
  uint64_t materialKey;
  std::atomic<TableEntry*> entry;
};

extern HashSlot tbHash[TB_HASH_SIZE];
extern int TB_MaxCardinality;
extern int TB_MaxCardinalityDTM;
extern int numWdl, numDtm, numDtz;

inline int num_tables(const TableEntry* e) { return e->hasPawns ? 4 : 1; }
EncodingInfo* first_ei(TableEntry* e, int kind);
uint8_t* dtz_flags(TableEntry* e, int t);
uint32_t* dtz_map_index(TableEntry* e, int t);
const uint8_t** dtz_map(TableEntry* e);

uint64_t quorvex_calc_key_from_pcs(const int counts[16], int mirror);

// Index of the slot holding key, or -1.
int hash_find(uint64_t key);

// Lazy loading: returns the entry ready for kind, or null after reporting the
// failure and clearing the slot.
struct TbPosition;
TableEntry* ensure_loaded(int slot, int kind, bool flip, const TbPosition* pos);

bool load_table(TableEntry* e, int kind, const uint8_t* base, size_t size);
void free_decoders(TableEntry* e, int kind);

// Pattern bytes of the value at idx, or null when the data cannot hold it.
const uint8_t* decode_value(const PairsDecoder* d, uint64_t idx);
// Plies for the raw DTZ value v of slice t, or -1 when the maps cannot hold it.
int dtz_to_plies(TableEntry* e, int t, int wdl, int v);

void build_index_tables();
// Number of index values, 0 for a record that does not describe the table.
uint64_t init_enc_info(EncodingInfo* ei, const TableEntry* e, const uint8_t* record, int shift, int t,
                       bool pawnEncoding);
int leading_pawn(int* p, const TableEntry* e);
uint64_t encode(int* p, const EncodingInfo* ei, const TableEntry* e, bool pawnEncoding);

// ---- prober --------------------------------------------------------------

struct TbPosition {
  uint64_t white, black;
  uint64_t kings, queens, rooks, bishops, knights, pawns;
  uint8_t halfmoveClock;
  uint8_t ep;
  bool turn;  // true when White is to move
};

using TbMove = uint16_t;

constexpr int TB_MAX_CAPTURES = 64;
constexpr int TB_MAX_MOVES = 256;

inline int quorvex_move_to(TbMove m) { return m & 63; }
inline int quorvex_move_from(TbMove m) { return (m >> 6) & 63; }
inline int quorvex_move_promotes(TbMove m) { return (m >> 12) & 7; }

uint64_t quorvex_calc_key(const TbPosition* pos, int mirror);
TbMove* quorvex_gen_captures(const TbPosition* pos, TbMove* list);
TbMove* quorvex_gen_moves(const TbPosition* pos, TbMove* list);
TbMove* quorvex_gen_legal(const TbPosition* pos, TbMove* list);
bool quorvex_do_move(TbPosition* out, const TbPosition* pos, TbMove move);
bool quorvex_is_check(const TbPosition* pos);
bool quorvex_is_mate(const TbPosition* pos);
bool quorvex_is_capture(const TbPosition* pos, TbMove move);
bool quorvex_is_en_passant(const TbPosition* pos, TbMove move);
bool quorvex_is_pawn_move(const TbPosition* pos, TbMove move);

int probe_table(const TbPosition* pos, int s, int* success, int kind);
int probe_ab(const TbPosition* pos, int alpha, int beta, int* success);
int probe_wdl(const TbPosition* pos, int* success);
int probe_dtz(const TbPosition* pos, int* success);

// The prober's view of a board; the fifty-move count is kept only when asked.
TbPosition tb_position_from_board(const Board* board, bool keepClock);

unsigned tb_probe_wdl(uint64_t white, uint64_t black, uint64_t kings, uint64_t queens, uint64_t rooks,
                      uint64_t bishops, uint64_t knights, uint64_t pawns, unsigned ep, bool turn);
unsigned tb_probe_root(uint64_t white, uint64_t black, uint64_t kings, uint64_t queens, uint64_t rooks,
                       uint64_t bishops, uint64_t knights, uint64_t pawns, unsigned rule50, unsigned ep,
                       bool turn, unsigned* results);

// Fields of a root result word.
constexpr unsigned TB_RESULT_WDL(unsigned r) { return r & 0xF; }
constexpr unsigned TB_RESULT_TO(unsigned r) { return (r >> 4) & 0x3F; }
constexpr unsigned TB_RESULT_FROM(unsigned r) { return (r >> 10) & 0x3F; }
constexpr unsigned TB_RESULT_PROMOTES(unsigned r) { return (r >> 16) & 0x7; }
constexpr unsigned TB_RESULT_EP(unsigned r) { return (r >> 19) & 0x1; }
constexpr unsigned TB_RESULT_DTZ(unsigned r) { return (r >> 20) & 0xFFF; }
