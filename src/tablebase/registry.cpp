// Discovery of table files, the registry with its hash table of material keys,
// and lazy mapping of a file on its first probe.

#include "tablebase/registry.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "tablebase/probe.h"
#include "tablebase/tablebase.h"

// Finds the table files when tb_init receives a path list and maps each one when a probe first
// needs it. registerTables splits the list and tries each signature, and init_tb fills an entry
// and files it in tbHash under its own and its colour-swapped key. A probe gets a slot from
// hash_find and hands it to ensure_loaded, which loads under tbMutex and publishes the result
// through the ready flag. tb_free unmaps without taking that lock, so tb_init must not run while
// another thread is probing.
int TB_LARGEST = 0;
int TB_MaxCardinality = 0;
int TB_MaxCardinalityDTM = 0;
int numWdl = 0, numDtm = 0, numDtz = 0;
HashSlot tbHash[TB_HASH_SIZE];

const char* const tbSuffix[3] = {".rtbw", ".rtbm", ".rtbz"};
const uint32_t tbMagic[3] = {0x5D23E871, 0x88AC504B, 0xA50C66D7};

namespace {

// Per piece code 1..6 (White) and 9..14 (Black); kings count nothing.
constexpr uint64_t KeyMultipliers[16] = {
    0, 0xEC0ADE190C0F6003, 0xD2FB81862830191F, 0xAADC1A2BE446234D, 0x985DEB9FC49333F9, 0xA3EC1ABC71E90863, 0, 0,
    0, 0xA24F0F571BB202E7, 0xBAEB854CD3259441, 0xD5A4C95928F2FBE3, 0xFD7866B439B94495, 0xD6E4E47D24962951, 0, 0};

// Plain storage that no exit-time destructor takes away from a search still
// probing when the dialogue ends.
char* pathString = nullptr;  // the option value, separators replaced by string ends
const char** paths = nullptr;
int numPaths = 0;
std::mutex tbMutex;
bool initialized = false;

PieceTableEntry* pieceEntry = nullptr;
PawnTableEntry* pawnEntry = nullptr;
int tbNumPiece = 0, tbNumPawn = 0;

// Tries the directories in the order given and returns the first descriptor that opens, which the
// caller must close.
int open_tb(const char* name, const char* suffix) {
  for (int i = 0; i < numPaths; i++) {
    std::string file = std::string(paths[i]) + "/" + name + suffix;
    int fd = open(file.c_str(), O_RDONLY);
    if (fd >= 0) return fd;
  }
  return -1;
}

bool test_table_file(const char* name, const char* suffix) {
  int fd = open_tb(name, suffix);
  if (fd < 0) return false;
  struct stat st;
  bool sized = fstat(fd, &st) == 0;
  close(fd);
  // A complete file leaves 16 bytes after division by 64: a length of 80 passes, one of 100 is
  // reported and ignored.
  if (!sized || st.st_size % 64 != 16) {
    std::fprintf(stderr, "Incomplete tablebase file %s%s\n", name, suffix);
    std::printf("info string Incomplete tablebase file %s%s\n", name, suffix);
    return false;
  }
  return true;
}

void hash_insert(TableEntry* e, uint64_t key) {
  // The top 12 bits give a start from 0 to 4095, and taken slots are stepped over with
  // wrap-around. At most 2 * 1,511 = 3,022 keys are stored, so a free slot is always found.
  int i = int(key >> 52);
  while (tbHash[i].entry.load(std::memory_order_relaxed)) i = (i + 1) & (TB_HASH_SIZE - 1);
  tbHash[i].materialKey = key;
  tbHash[i].entry.store(e, std::memory_order_relaxed);
}

void init_tb(const char* name) {
  // Without the WDL file the signature is not registered, even if the other two kinds exist.
  if (!test_table_file(name, ".rtbw")) return;

  int counts[16] = {};
  int colour = 0;
  for (const char* s = name; *s; s++) {
    if (*s == 'v') colour = 8;
    // Letters become piece codes 1 to 6, plus 8 after the v: in KRvKP the rook is counted at 4 and
    // the pawn at 9.
    if (const char* at = std::strchr("PNBRQK", *s)) counts[1 + (at - "PNBRQK") + colour]++;
  }
  uint64_t key = quorvex_calc_key_from_pcs(counts, 0);
  uint64_t key2 = quorvex_calc_key_from_pcs(counts, 1);

  const bool hasPawns = counts[1] || counts[9];
  TableEntry* e = hasPawns ? static_cast<TableEntry*>(&pawnEntry[tbNumPawn++])
                           : static_cast<TableEntry*>(&pieceEntry[tbNumPiece++]);
  e->materialKey = key;
  e->hasPawns = hasPawns;
  // Equal keys mean that both sides have the same material, so swapping colours changes nothing.
  e->symmetric = key == key2;
  e->pieceCount = 0;
  for (int c : counts) e->pieceCount += c;
  numWdl++;

  e->hasDtm = test_table_file(name, ".rtbm");
  e->hasDtz = test_table_file(name, ".rtbz");
  numDtm += e->hasDtm;
  numDtz += e->hasDtz;
  TB_MaxCardinality = std::max<int>(TB_MaxCardinality, e->pieceCount);
  if (e->hasDtm) TB_MaxCardinalityDTM = std::max<int>(TB_MaxCardinalityDTM, e->pieceCount);

  // Entries are reused when the path changes, so old load state has to be cleared before the entry
  // can be found.
  for (auto& r : e->ready) r.store(false, std::memory_order_relaxed);
  for (int kind = 0; kind < 3; kind++) {
    e->fileBase[kind] = nullptr;
    e->mapping[kind] = 0;
  }

  if (!hasPawns) {
    int unique = 0;
    // Kings are counted too, so a total of 2 means that no other piece is single: KRRvK qualifies,
    // KRvK with three does not.
    for (int c : counts) unique += c == 1;
    e->twoKingEncoding = unique == 2;
  } else {
    e->pawnCounts[0] = uint8_t(counts[1]);
    e->pawnCounts[1] = uint8_t(counts[9]);
    // The side with fewer pawns goes first, but never a side with none: KPPvKP stores 1 and 2,
    // KPvK stores 1 and 0.
    if (counts[9] > 0 && (counts[1] == 0 || counts[1] > counts[9])) std::swap(e->pawnCounts[0], e->pawnCounts[1]);
  }

  hash_insert(e, key);
  // A position with colours exchanged must find the same entry. Symmetric material would only
  // store the same key twice.
  if (key2 != key) hash_insert(e, key2);
}

// The 1,511 signatures of up to seven pieces, first side never the weaker.
void init_all_signatures() {
  // Letters stay in this order within a side, as table_name also writes them, so names built later
  // match the files.
  constexpr char L[] = "QRBNP";
  char name[16];
  auto add = [&](const char* fmt, auto... letters) {
    std::snprintf(name, sizeof name, fmt, L[letters]...);
    init_tb(name);
  };
  for (int i = 0; i < 5; i++) add("K%cvK", i);
  for (int i = 0; i < 5; i++)
    for (int j = i; j < 5; j++) add("K%cvK%c", i, j);
  for (int i = 0; i < 5; i++)
    for (int j = i; j < 5; j++) add("K%c%cvK", i, j);
  for (int i = 0; i < 5; i++)
    for (int j = i; j < 5; j++)
      for (int k = 0; k < 5; k++) add("K%c%cvK%c", i, j, k);
  for (int i = 0; i < 5; i++)
    for (int j = i; j < 5; j++)
      for (int k = j; k < 5; k++) add("K%c%c%cvK", i, j, k);
  // With two pieces on each side, the second pair never comes before the first, so QBvQR is not
  // tried after QRvQB.
  for (int i = 0; i < 5; i++)
    for (int j = i; j < 5; j++)
      for (int k = i; k < 5; k++)
        for (int l = (k == i ? j : k); l < 5; l++) add("K%c%cvK%c%c", i, j, k, l);
  for (int i = 0; i < 5; i++)
    for (int j = i; j < 5; j++)
      for (int k = j; k < 5; k++)
        for (int l = 0; l < 5; l++) add("K%c%c%cvK%c", i, j, k, l);
  for (int i = 0; i < 5; i++)
    for (int j = i; j < 5; j++)
      for (int k = j; k < 5; k++)
        for (int l = k; l < 5; l++) add("K%c%c%c%cvK", i, j, k, l);
  for (int i = 0; i < 5; i++)
    for (int j = i; j < 5; j++)
      for (int k = j; k < 5; k++)
        for (int l = k; l < 5; l++)
          for (int m = l; m < 5; m++) add("K%c%c%c%c%cvK", i, j, k, l, m);
  for (int i = 0; i < 5; i++)
    for (int j = i; j < 5; j++)
      for (int k = j; k < 5; k++)
        for (int l = k; l < 5; l++)
          for (int m = 0; m < 5; m++) add("K%c%c%c%cvK%c", i, j, k, l, m);
  for (int i = 0; i < 5; i++)
    for (int j = i; j < 5; j++)
      for (int k = j; k < 5; k++)
        for (int l = 0; l < 5; l++)
          for (int m = l; m < 5; m++) add("K%c%c%cvK%c%c", i, j, k, l, m);
}

void unmap_table_file(const uint8_t* base, size_t length) {
  if (munmap(const_cast<uint8_t*>(base), length) != 0)
    std::fprintf(stderr, "unmap failed, error code %lu\n", (unsigned long)errno);
}

// Kinds that were never loaded are skipped, since they own neither a mapping nor decoders.
void free_tb_entry(TableEntry* e) {
  for (int kind = 0; kind < 3; kind++) {
    if (!e->ready[kind].load(std::memory_order_relaxed)) continue;
    if (e->fileBase[kind]) unmap_table_file(e->fileBase[kind], e->mapping[kind]);
    e->fileBase[kind] = nullptr;
    free_decoders(e, kind);
    e->ready[kind].store(false, std::memory_order_relaxed);
  }
}

// Letters of the side that plays the file's first side, then of the other.
std::string table_name(const TbPosition* pos, bool flip) {
  std::string name;
  for (int side = 0; side < 2; side++) {
    // With flip set, Black's letters come first, because Black then plays the file's first side.
    uint64_t colour = (side == 0) != flip ? pos->white : pos->black;
    const uint64_t byType[6] = {pos->kings, pos->queens, pos->rooks, pos->bishops, pos->knights, pos->pawns};
    for (int t = 0; t < 6; t++) name.append(std::popcount(byType[t] & colour), "KQRBNP"[t]);
    if (side == 0) name += 'v';
  }
  return name;
}

// Maps the whole file read-only; null (with a message for a system failure)
// when it cannot.
const uint8_t* map_table_file(TableEntry* e, int kind, const char* name) {
  int fd = open_tb(name, tbSuffix[kind]);
  if (fd < 0) return nullptr;
  struct stat st;
  const size_t size = fstat(fd, &st) == 0 && st.st_size > 0 ? size_t(st.st_size) : 0;
  void* base = size ? mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
  // The error is saved before close, which may overwrite errno. A file that is empty or cannot be
  // measured reports EINVAL.
  const int error = size ? errno : EINVAL;
  close(fd);
  if (base == MAP_FAILED) {
    std::fprintf(stderr, "mmap() failed, error = %lu.\n", (unsigned long)error);
    std::fprintf(stderr, "Could not map %s%s into memory.\n", name, tbSuffix[kind]);
    return nullptr;
  }
  e->mapping[kind] = size;
  return static_cast<const uint8_t*>(base);
}

}  // namespace

uint64_t quorvex_calc_key_from_pcs(const int counts[16], int mirror) {
  uint64_t key = 0;
  // The key is a sum of count times multiplier, wrapping at 64 bits, so the order of pieces does
  // not matter. XOR with 8 exchanges the two colours' codes: 1 becomes 9.
  for (int c = 0; c < 16; c++) key += uint64_t(counts[c]) * KeyMultipliers[c ^ (mirror ? 8 : 0)];
  return key;
}

// The DTZ encodings follow those for WDL, which take eight places with pawns (four slices, two
// sides) and two without.
EncodingInfo* first_ei(TableEntry* e, int kind) {
  if (e->hasPawns) return static_cast<PawnTableEntry*>(e)->encodings + (kind == WDL ? 0 : 8);
  return static_cast<PieceTableEntry*>(e)->encodings + (kind == WDL ? 0 : 2);
}

uint8_t* dtz_flags(TableEntry* e, int t) {
  if (e->hasPawns) return &static_cast<PawnTableEntry*>(e)->dtzFlags[t];
  return &static_cast<PieceTableEntry*>(e)->dtzFlags;
}

uint32_t* dtz_map_index(TableEntry* e, int t) {
  if (e->hasPawns) return static_cast<PawnTableEntry*>(e)->dtzMapIndex[t];
  return static_cast<PieceTableEntry*>(e)->dtzMapIndex;
}

const uint8_t** dtz_map(TableEntry* e) {
  if (e->hasPawns) return &static_cast<PawnTableEntry*>(e)->dtzMap;
  return &static_cast<PieceTableEntry*>(e)->dtzMap;
}

int hash_find(uint64_t key) {
  int i = int(key >> 52);
  while (tbHash[i].materialKey != key) {
    // A zero key marks a slot that was never filled, so the chain ends here.
    if (tbHash[i].materialKey == 0) return -1;
    i = (i + 1) & (TB_HASH_SIZE - 1);
  }
  return i;
}

// The position must have the slot's material, as the file name is built from its pieces. Once
// ready is set, calls return without locking.
TableEntry* ensure_loaded(int slot, int kind, bool flip, const TbPosition* pos) {
  TableEntry* e = tbHash[slot].entry.load(std::memory_order_acquire);
  if (!e) return nullptr;
  if (e->ready[kind].load(std::memory_order_acquire)) return e;

  std::lock_guard<std::mutex> lock(tbMutex);
  // Another thread may have loaded the table or cleared the slot while this one waited for the
  // lock.
  e = tbHash[slot].entry.load(std::memory_order_relaxed);
  if (!e) return nullptr;
  if (e->ready[kind].load(std::memory_order_relaxed)) return e;

  std::string name = table_name(pos, flip);
  const uint8_t* base = map_table_file(e, kind, name.c_str());
  if (base) {
    const size_t size = e->mapping[kind];
    uint32_t magic = 0;
    // Reads the four bytes lowest first, so the result does not depend on the machine's byte
    // order. A shorter file leaves 0, which matches no kind.
    if (size >= 4) magic = base[0] | base[1] << 8 | base[2] << 16 | uint32_t(base[3]) << 24;
    if (magic == tbMagic[kind] && load_table(e, kind, base, size)) {
      e->fileBase[kind] = base;
      // Set last, with release order, so that a thread seeing true also sees the decoders and
      // mapping written before it.
      e->ready[kind].store(true, std::memory_order_release);
      return e;
    }
    std::fputs("Corrupted table.\n", stderr);
    unmap_table_file(base, size);
  }
  // The key stays in place so that searches for other keys can still pass through this slot. Later
  // probes of this one find no entry and do not retry the disk.
  tbHash[slot].entry.store(nullptr, std::memory_order_relaxed);
  return nullptr;
}

// Does nothing if no path list is registered. The entry arrays are kept for the next registration.
void tb_free() {
  if (!pathString) return;
  for (int i = 0; i < tbNumPiece; i++) free_tb_entry(&pieceEntry[i]);
  for (int i = 0; i < tbNumPawn; i++) free_tb_entry(&pawnEntry[i]);
  for (HashSlot& s : tbHash) {
    s.materialKey = 0;
    s.entry.store(nullptr, std::memory_order_relaxed);
  }
  std::free(pathString);
  std::free(paths);
  pathString = nullptr;
  paths = nullptr;
  numPaths = 0;
  numWdl = numDtm = numDtz = 0;
  TB_LARGEST = 0;
}

namespace {

void registerTables(const char* value) {
  const size_t length = std::strlen(value);
  pathString = static_cast<char*>(std::malloc(length + 1));
  // Each directory needs at least one character and a separator between neighbours, so length / 2
  // + 1 is enough: a;b;c has length 5 and room for 3.
  paths = static_cast<const char**>(std::malloc(sizeof(const char*) * (length / 2 + 1)));
  if (!pathString || !paths) {
    std::fputs("Out of memory.\n", stderr);
    std::exit(1);
  }
  std::memcpy(pathString, value, length + 1);
  for (size_t i = 0; i < length; i++) {
    if (pathString[i] == ';') {
      pathString[i] = 0;
    } else if (i == 0 || pathString[i - 1] == 0) {
      // A directory starts at the first character or right after a string end, so empty parts
      // between separators are skipped.
      paths[numPaths++] = pathString + i;
    }
  }
  tbNumPiece = tbNumPawn = 0;
  TB_MaxCardinality = TB_MaxCardinalityDTM = 0;

  // Allocated once and kept across later path changes.
  if (!pieceEntry) {
    pieceEntry = new (std::nothrow) PieceTableEntry[TB_NUM_PIECE_ENTRIES];
    pawnEntry = new (std::nothrow) PawnTableEntry[TB_NUM_PAWN_ENTRIES];
    if (!pieceEntry || !pawnEntry) {
      std::fputs("Out of memory.\n", stderr);
      std::exit(1);
    }
  }
  for (HashSlot& s : tbHash) {
    s.materialKey = 0;
    s.entry.store(nullptr, std::memory_order_relaxed);
  }
  // Needs the paths, the entry arrays and the emptied hash table set up above.
  init_all_signatures();

  TB_LARGEST = std::max(TB_MaxCardinality, TB_MaxCardinalityDTM);
  std::printf("info string Found %d WDL, %d DTM and %d DTZ tablebase files. Largest %d-men\n", numWdl, numDtm, numDtz,
              TB_LARGEST);
  std::fflush(stdout);
}

}  // namespace

void tb_init(const char* value) {
  if (!initialized) {
    // The index tables do not depend on the path, so they are built once.
    build_index_tables();
    initialized = true;
  }
  TB_LARGEST = 0;
  tb_free();
  // With no path given, the registry stays empty and TB_LARGEST stays 0.
  if (*value && std::strcmp(value, "<empty>") != 0) registerTables(value);
  std::printf("info string set SyzygyPath to %s\n", value);
  std::fflush(stdout);
}
