// The table file layout: parsing a mapped file into per-sub-table decoders, and
// decompressing the value stored at one index.
#pragma once

#include <cstddef>
#include <cstdint>

enum TbKind : int { WDL = 0, DTM = 1, DTZ = 2 };

extern const uint32_t tbMagic[3];

struct PairsDecoder {
  const uint8_t* indexTable;
  const uint8_t* sizeTable;  // 16-bit little-endian values
  const uint8_t* blockData;
  uint16_t firstSymbol[33];  // indexed by code length
  uint8_t* symbolLength;     // numSymbols bytes, allocated with the decoder
  const uint8_t* symbolPattern;
  uint8_t blockSizeLog2;
  uint8_t indexBits;
  uint8_t minLength;
  uint8_t constantValue[2];
  uint64_t base[32];  // indexed by length - minLength
  // Bounds established at load time, so that damaged data cannot send a probe
  // outside the mapped file.
  uint64_t numIndexEntries;
  uint32_t numBlocks;    // blocks of data
  uint64_t sizeEntries;  // entries of the size table
  const uint8_t* fileEnd;
};

struct TableEntry;

// Parses the file mapped at base (magic already tested); false, with nothing left
// allocated, when the headers do not describe a table that fits in size bytes.
bool load_table(TableEntry* e, int kind, const uint8_t* base, size_t size);
void free_decoders(TableEntry* e, int kind);

// Pattern bytes of the value at idx, or null when the data cannot hold it.
const uint8_t* decode_value(const PairsDecoder* d, uint64_t idx);
// Plies for the raw DTZ value v of slice t, or -1 when the maps cannot hold it.
int dtz_to_plies(TableEntry* e, int t, int wdl, int v);
