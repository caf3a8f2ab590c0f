// The registry of table files: entries by material signature, the hash table of
// material keys, and lazy mapping of a file on its first probe.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "tablebase/encode.h"

constexpr int TB_HASH_SIZE = 4096;
constexpr int TB_NUM_PIECE_ENTRIES = 650;
constexpr int TB_NUM_PAWN_ENTRIES = 861;

extern const char* const tbSuffix[3];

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
