// Parsing a mapped table file into decoders, and decompressing single values.
//
// The file is checked while it is parsed: every region must lie inside the
// mapping, every symbol must be reachable and acyclic, and every value a probe
// can decode must be in range. A probe then needs only the few bounds tests
// that depend on the index it looks up.

#include "tablebase/decode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tablebase/registry.h"

namespace {

// Indexed by wdl + 2, this picks one of a slice's four maps: 2 uses map 0, -2 map 1, 1 map 2 and
// -1 map 3.
constexpr int WdlToMap[5] = {1, 3, 0, 2, 0};
// Also indexed by wdl + 2: the slice flag saying that a value is already in plies. Only -2 and 2
// have one.
constexpr uint8_t PAFlags[5] = {8, 0, 0, 0, 4};

uint32_t le16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
uint64_t be32(const uint8_t* p) { return uint64_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Bounds-checked reader. Once a read fails, ok stays false and later reads fail too, so a caller
// may issue several and test the last. pos must not start beyond size, or size - pos would wrap;
// parseTable starts it at 4, after the magic.
struct Cursor {
  const uint8_t* base;
  size_t size;
  size_t pos;
  bool ok;

  const uint8_t* take(uint64_t n) {
    if (!ok || n > size - pos) {
      ok = false;
      return nullptr;
    }
    const uint8_t* p = base + pos;
    pos += n;
    return p;
  }
  // Offsets count from the start of the file. At 70, align(64) skips 58 bytes to 128; at 64 the
  // outer modulo turns the skip into 0.
  void align(size_t a) { take((a - pos % a) % a); }
};

// Two 12-bit symbol numbers share three bytes: hex 34 12 56 gives left 0x234 and right 0x561.
int symLeft(const uint8_t* w) { return w[0] | (w[1] & 15) << 8; }
int symRight(const uint8_t* w) { return w[2] << 4 | w[1] >> 4; }

// state: 0 not visited, 1 on the current path, 2 done. False for a cycle, a
// symbol number out of range or an expansion longer than 256 values.
bool calc_symLen(PairsDecoder* d, int s, int numSymbols, uint8_t* state) {
  const uint8_t* w = d->symbolPattern + 3 * s;
  state[s] = 1;
  int length = 0;
  // A right half of 0xFFF marks a leaf, which holds a single value and gets length 0.
  if (symRight(w) != 0xFFF) {
    int parts[2] = {symLeft(w), symRight(w)};
    for (int part : parts) {
      if (part >= numSymbols || state[part] == 1) return false;
      if (state[part] == 0 && !calc_symLen(d, part, numSymbols, state)) return false;
    }
    // Lengths are stored as the number of values minus one: two leaves give 0 + 0 + 1 = 1, meaning
    // two values, and 256 values still fit a byte.
    length = d->symbolLength[parts[0]] + d->symbolLength[parts[1]] + 1;
    if (length > 255) return false;
  }
  d->symbolLength[s] = uint8_t(length);
  state[s] = 2;
  return true;
}

// Every code the canonical decoder can produce must name an existing symbol.
bool codesInRange(const PairsDecoder* d, int maxLength, int numSymbols) {
  uint64_t limit = 0;  // lowest base of the shorter lengths; 0 stands for 2^64
  for (int l = d->minLength; l <= maxLength; l++) {
    uint64_t b = d->base[l - d->minLength];
    // The decoder takes the shortest length whose base is not above the code, so length l receives
    // only codes from b to limit - 1, and none when b reaches limit. For l = 1, b = 2^63 and no
    // limit yet, the highest offset shifts down to 0, so just firstSymbol[1] is tested.
    if (limit == 0 || b < limit) {
      uint64_t highest = (limit == 0 ? ~0ull : limit - 1) - b;
      if (d->firstSymbol[l] + (highest >> (64 - l)) >= uint64_t(numSymbols)) return false;
      limit = b;
    }
  }
  return true;
}

// The length array sits right behind the struct, so one free releases both. Zeroed memory leaves
// indexBits at 0, which decode_value takes as the mark of a constant sub-table.
PairsDecoder* allocDecoder(int numSymbols) {
  auto* d = static_cast<PairsDecoder*>(std::calloc(1, sizeof(PairsDecoder) + numSymbols));
  if (!d) {
    std::fputs("Out of memory.\n", stderr);
    std::exit(1);
  }
  d->symbolLength = reinterpret_cast<uint8_t*>(d + 1);
  return d;
}

// Reads one pairs header; null when it does not describe a usable sub-table.
PairsDecoder* setup_pairs(Cursor* c, uint64_t N, uint64_t sizes[3], uint8_t* flags, int kind) {
  const uint8_t* h = c->take(2);
  if (!h) return nullptr;
  *flags = h[0];
  if (h[0] & 128) {
    uint8_t value = kind == WDL ? h[1] : 0;
    if (value > 4) return nullptr;
    PairsDecoder* d = allocDecoder(0);
    d->constantValue[0] = value;
    sizes[0] = sizes[1] = sizes[2] = 0;
    return d;
  }

  const uint8_t* rest = c->take(8);
  if (!rest) return nullptr;
  int blockSizeLog2 = h[1], indexBits = rest[0], extra = rest[1];
  uint32_t realNumBlocks = le32(rest + 2);
  int maxLength = rest[6], minLength = rest[7];
  // An indexBits of 0 would be mistaken for a constant, and the upper limits keep in-block offsets
  // in an int and code lengths within firstSymbol, base and the 32-bit refill of the decoder.
  if (blockSizeLog2 > 30 || indexBits < 1 || indexBits > 30 || minLength < 1 || maxLength < minLength || maxLength > 32)
    return nullptr;
  int hLen = maxLength - minLength + 1;
  const uint8_t* lengths = c->take(2 * hLen);
  const uint8_t* count = c->take(2);
  if (!count) return nullptr;
  int numSymbols = le16(count);
  const uint8_t* patterns = c->take(3 * numSymbols + (numSymbols & 1));
  if (!patterns || numSymbols == 0 || numSymbols > 4096) return nullptr;

  PairsDecoder* d = allocDecoder(numSymbols);
  d->blockSizeLog2 = uint8_t(blockSizeLog2);
  d->indexBits = uint8_t(indexBits);
  d->minLength = uint8_t(minLength);
  d->symbolPattern = patterns;
  d->numBlocks = realNumBlocks;
  d->sizeEntries = uint64_t(realNumBlocks) + extra;
  for (int l = minLength; l <= maxLength; l++) d->firstSymbol[l] = uint16_t(le16(lengths + 2 * (l - minLength)));

  // Rounded up so that a partial last span has an entry: N = 1000 with indexBits = 6 needs 16
  // entries, not 15.
  uint64_t indexEntries = (N + (1ull << indexBits) - 1) >> indexBits;
  d->numIndexEntries = indexEntries;
  sizes[0] = 6 * indexEntries;
  sizes[1] = 2 * (uint64_t(realNumBlocks) + extra);
  sizes[2] = uint64_t(realNumBlocks) << blockSizeLog2;

  uint8_t state[4096] = {};
  bool sound = true;
  for (int s = 0; s < numSymbols && sound; s++) {
    if (state[s] == 0) sound = calc_symLen(d, s, numSymbols, state);
    const uint8_t* w = patterns + 3 * s;
    if (kind == WDL && symRight(w) == 0xFFF && w[0] > 4) sound = false;
  }

  // Bases are built from the longest length down, then shifted to the top of 64 bits so that they
  // compare directly with the decoder's window. With firstSymbol 2 for length 1 and 0 for length
  // 2, the length 1 base is (0 + 2 - 0) / 2 = 1, shifted to 2^63. The final base of 0 ends the
  // decoder's length search.
  d->base[hLen - 1] = 0;
  for (int i = hLen - 2; i >= 0; i--)
    d->base[i] = (d->base[i + 1] + le16(lengths + 2 * i) - le16(lengths + 2 * (i + 1))) / 2;
  for (int i = 0; i < hLen; i++) d->base[i] <<= 64 - (minLength + i);

  if (!sound || !codesInRange(d, maxLength, numSymbols)) {
    std::free(d);
    return nullptr;
  }
  return d;
}

// The slots of a record must hold exactly the table's pieces, like pieces in
// consecutive slots and the leading pawns first, or the squares collected for
// a probe would not fit.
bool slotsFitTable(const EncodingInfo* ei, const TableEntry* e) {
  int counts[16] = {};
  for (int i = 0; i < e->pieceCount; i++) {
    int c = ei->slotPiece[i];
    if ((c & 7) == 0 || (c & 7) == 7) return false;
    // A piece seen before must also fill the previous slot. A nonzero count implies i > 0, so the
    // look back stays inside the array.
    if (counts[c] && ei->slotPiece[i - 1] != c) return false;
    counts[c]++;
  }
  if (counts[6] != 1 || counts[14] != 1 || quorvex_calc_key_from_pcs(counts, 0) != e->materialKey) return false;
  if (!e->hasPawns) return true;
  int lead = ei->slotPiece[0];
  if ((lead & 7) != 1 || counts[lead] != e->pawnCounts[0]) return false;
  return e->pawnCounts[1] == 0 ||
         (ei->slotPiece[e->pawnCounts[0]] == (lead ^ 8) && counts[lead ^ 8] == e->pawnCounts[1]);
}

// WDL tables reserve decoders for both sides to move. A table that is not split leaves the second
// half null, which free accepts.
int numDecoders(const TableEntry* e, int kind) { return (kind == WDL ? 2 : 1) * num_tables(e); }

bool readDtzMaps(Cursor* c, TableEntry* e) {
  const size_t start = c->pos;
  *dtz_map(e) = c->base + start;
  for (int t = 0; t < num_tables(e); t++) {
    uint8_t flags = *dtz_flags(e, t);
    if (!(flags & 2)) continue;
    uint32_t* index = dtz_map_index(e, t);
    const bool wide = flags & 16;
    if (wide) c->align(2);
    for (int i = 0; i < 4; i++) {
      const uint8_t* n = c->take(wide ? 2 : 1);
      if (!n) return false;
      // Each index is the offset from start of the first value, just after the count. A narrow
      // first map of 3 values gives index 1, and the next map gives index 5.
      index[i] = uint32_t(c->pos - start);
      c->take(wide ? 2 * le16(n) : *n);
    }
  }
  c->align(2);
  return c->ok;
}

bool parseTable(TableEntry* e, int kind, const uint8_t* base, size_t size) {
  Cursor c{base, size, 4, true};
  EncodingInfo* ei = first_ei(e, kind);

  const uint8_t* flagsByte = c.take(1);
  if (!flagsByte) return false;
  const bool split = kind == WDL && (*flagsByte & 1);
  const int num = num_tables(e);
  const bool pawns = e->hasPawns;
  // One byte of group orders, a second one when both sides have pawns, then one byte per piece.
  // The low four bits of each describe side 0, the high four side 1.
  const int recordSize = e->pieceCount + 1 + (pawns && e->pawnCounts[1] > 0);

  uint64_t N[4][2] = {};
  for (int t = 0; t < num; t++) {
    const uint8_t* record = c.take(recordSize);
    if (!record) return false;
    for (int side = 0; side < 1 + split; side++) {
      EncodingInfo* sub = &ei[t + side * num];
      N[t][side] = init_enc_info(sub, e, record, 4 * side, t, pawns);
      if (!N[t][side] || !slotsFitTable(sub, e)) return false;
    }
  }
  c.align(2);

  uint64_t sizes[4][2][3] = {};
  for (int t = 0; t < num; t++)
    for (int side = 0; side < 1 + split; side++) {
      uint8_t flags;
      ei[t + side * num].decoder = setup_pairs(&c, N[t][side], sizes[t][side], &flags, kind);
      if (!ei[t + side * num].decoder) return false;
      // readDtzMaps reads these flags, so they must be stored before it runs.
      if (kind == DTZ) *dtz_flags(e, t) = flags;
    }

  if (kind == DTZ && !readDtzMaps(&c, e)) return false;

  // The file holds all index tables, then all size tables, then all data blocks, hence part is the
  // outermost loop. Constant sub-tables have zero sizes and consume nothing but alignment.
  for (int part = 0; part < 3; part++)
    for (int t = 0; t < num; t++)
      for (int side = 0; side < 1 + split; side++) {
        PairsDecoder* d = ei[t + side * num].decoder;
        if (part == 2) c.align(64);
        const uint8_t* p = c.take(sizes[t][side][part]);
        if (!p) return false;
        if (part == 0) d->indexTable = p;
        if (part == 1) d->sizeTable = p;
        if (part == 2) d->blockData = p;
        d->fileEnd = base + size;
      }
  return true;
}

}  // namespace

void free_decoders(TableEntry* e, int kind) {
  EncodingInfo* ei = first_ei(e, kind);
  for (int i = 0; i < numDecoders(e, kind); i++) {
    std::free(ei[i].decoder);
    ei[i].decoder = nullptr;
  }
}

bool load_table(TableEntry* e, int kind, const uint8_t* base, size_t size) {
  EncodingInfo* ei = first_ei(e, kind);
  // Clearing every pointer first lets free_decoders clean up a parse that stopped halfway.
  // Decoders already held by the entry are not released here.
  for (int i = 0; i < numDecoders(e, kind); i++) ei[i].decoder = nullptr;
  if (parseTable(e, kind, base, size)) return true;
  free_decoders(e, kind);
  return false;
}

// The result points into the mapping or into the decoder itself, so it is valid only while both
// are kept.
const uint8_t* decode_value(const PairsDecoder* d, uint64_t idx) {
  if (d->indexBits == 0) return d->constantValue;

  uint64_t mainIdx = idx >> d->indexBits;
  if (mainIdx >= d->numIndexEntries) return nullptr;
  // Index entries describe the middle of their span, so the offset is signed: with indexBits = 6,
  // idx 100 uses entry 1 and starts at 36 - 32 = 4.
  int litIdx = int(idx & ((1ull << d->indexBits) - 1)) - (1 << (d->indexBits - 1));
  const uint8_t* entry = d->indexTable + 6 * mainIdx;
  uint32_t block = le32(entry);
  litIdx += le16(entry + 4);
  // The index may name one of the extra size entries past the data and reach the
  // value by walking back.
  if (block >= d->sizeEntries) return nullptr;

  auto blockValues = [d](uint32_t b) { return int(le16(d->sizeTable + 2 * b)); };
  if (litIdx < 0) {
    do {
      if (block == 0) return nullptr;
      block--;
      // Size entries also store the count minus one. From -3, stepping back over a block that
      // stores 99 gives position 97 in it.
      litIdx += blockValues(block) + 1;
    } while (litIdx < 0);
  } else {
    while (litIdx > blockValues(block)) {
      litIdx -= blockValues(block) + 1;
      if (++block >= d->sizeEntries) return nullptr;
    }
  }
  if (block >= d->numBlocks) return nullptr;

  // Words past the end of the file read as zero bits; only damaged data gets there.
  const uint8_t* ptr = d->blockData + (size_t(block) << d->blockSizeLog2);
  auto word = [d](const uint8_t* p) { return d->fileEnd - p >= 4 ? be32(p) : 0ull; };
  uint64_t code = word(ptr) << 32 | word(ptr + 4);
  ptr += 8;
  int used = 0;
  int sym;
  for (;;) {
    int l = d->minLength;
    while (code < d->base[l - d->minLength]) l++;
    sym = d->firstSymbol[l] + int((code - d->base[l - d->minLength]) >> (64 - l));
    if (litIdx <= d->symbolLength[sym]) break;
    litIdx -= d->symbolLength[sym] + 1;
    code <<= l;
    used += l;
    // At least 32 unread bits must stay in the window, the longest code. After 40 consumed bits,
    // used becomes 8 and the next word is placed right below the 24 bits left.
    if (used >= 32) {
      used -= 32;
      code |= word(ptr) << used;
      ptr += 4;
    }
  }

  // The symbol found expands to a tree of pairs; descend to the leaf at litIdx. If the left part
  // has length 2, it covers three values, so position 4 becomes position 1 of the right part.
  while (d->symbolLength[sym] != 0) {
    const uint8_t* w = d->symbolPattern + 3 * sym;
    int left = symLeft(w);
    if (litIdx <= d->symbolLength[left]) {
      sym = left;
    } else {
      litIdx -= d->symbolLength[left] + 1;
      sym = symRight(w);
    }
  }
  return d->symbolPattern + 3 * sym;
}

int dtz_to_plies(TableEntry* e, int t, int wdl, int v) {
  const uint8_t flags = *dtz_flags(e, t);
  if (flags & 2) {
    const uint8_t* map = *dtz_map(e) + dtz_map_index(e, t)[WdlToMap[wdl + 2]];
    const uint8_t* end = e->fileBase[DTZ] + e->mapping[DTZ];
    const int width = flags & 16 ? 2 : 1;
    // The entry at v needs v + 1 values between the map's start and the end of the file.
    if (end - map < ptrdiff_t(width) * (v + 1)) return -1;
    v = width == 2 ? int(le16(map + 2 * v)) : map[v];
  }
  // A raw 7 for wdl 2 stays 7 if flag 4 is set and otherwise becomes 14.
  if (!(flags & PAFlags[wdl + 2]) || (wdl & 1)) v *= 2;
  return v;
}
