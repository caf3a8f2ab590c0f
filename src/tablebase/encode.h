// The position index of a sub-table: symmetry reduction, king pairs, pawn slices
// and the numbering of each group of like pieces.
#pragma once

#include <cstdint>

#include "tablebase/decode.h"

constexpr int TB_PIECES = 7;

struct EncodingInfo {
  PairsDecoder* decoder;
  uint64_t factor[TB_PIECES];
  uint8_t slotPiece[TB_PIECES];
  uint8_t groupSize[TB_PIECES];
};

void build_index_tables();
// Number of index values, 0 for a record that does not describe the table.
uint64_t init_enc_info(EncodingInfo* ei, const TableEntry* e, const uint8_t* record, int shift, int t,
                       bool pawnEncoding);
int leading_pawn(int* p, const TableEntry* e);
uint64_t encode(int* p, const EncodingInfo* ei, const TableEntry* e, bool pawnEncoding);
