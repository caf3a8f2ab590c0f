// Damaged table files: truncated, with flipped bytes in the headers and in the
// compressed blocks, with a wrong magic number, or gone before first use. Every
// probe must come back (run under the address sanitizer to see stray reads).

#include <fstream>
#include <iterator>

#include "tb_support.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string signatureOf(const std::string& file) { return file.substr(0, file.find('.')); }

// A folder that links to every shared table but the damaged one.
void linkSharedTablesBut(const TempDir& dir, const std::string& damaged) {
  for (const auto& entry : fs::directory_iterator(SyzygyDir))
    if (entry.path().filename() != damaged) fs::create_symlink(entry.path(), dir.path / entry.path().filename());
}

// Installs bytes as the damaged file, probes positions of its signature every way
// the engine does, and returns what went to standard error.
std::string probeDamaged(const TempDir& dir, const std::string& file, const std::string& bytes, int positions) {
  dropTables();
  writeFile(dir.path / file, bytes);
  setSyzygyPath(dir.str());
  std::mt19937_64 rng(bytes.size());
  testing::internal::CaptureStderr();
  for (int i = 0; i < positions; i++) {
    Board board = boardOf(randomFen(signatureOf(file), i % 2, (i / 2) % 2, rng));
    TbPosition pos = tbOf(board);
    int success;
    probe_wdl(&pos, &success);
    probe_dtz(&pos, &success);
    unsigned results[MAX_MOVES];
    tb_probe_root(pos.white, pos.black, pos.kings, pos.queens, pos.rooks, pos.bishops, pos.knights, pos.pawns, 0,
                  pos.ep, pos.turn, results);
  }
  return testing::internal::GetCapturedStderr();
}

// Pawnless and pawn tables, with and without value maps, both kinds.
const char* const DamagedFiles[] = {"KRvK.rtbw", "KQvK.rtbz", "KPvKP.rtbw", "KPvKP.rtbz", "KRPvK.rtbz", "KBvKP.rtbw"};

class Corrupt : public testing::TestWithParam<const char*> {
 protected:
  TempDir dir;
  std::string original = readFile(SyzygyDir + "/" + GetParam());
  void SetUp() override { linkSharedTablesBut(dir, GetParam()); }
  void TearDown() override { dropTables(); }
};

TEST_P(Corrupt, WrongMagicIsReported) {
  for (int byte = 0; byte < 4; byte++) {
    std::string bytes = original;
    bytes[byte] ^= 0x20;
    // Once per hash slot: a signature without colour symmetry has two.
    const std::string err = probeDamaged(dir, GetParam(), bytes, 8);
    EXPECT_TRUE(err == "Corrupted table.\n" || err == "Corrupted table.\nCorrupted table.\n") << err;
  }
}

TEST_P(Corrupt, TruncatedFileIsReported) {
  const size_t steps = (original.size() - 16) / 64;
  const size_t stride = longTests() ? 1 : std::max<size_t>(1, steps / 12);
  for (size_t k = 0; k < steps; k += stride) {
    const std::string err = probeDamaged(dir, GetParam(), original.substr(0, 64 * k + 16), 40);
    EXPECT_NE(err.find("Corrupted table.\n"), std::string::npos) << "cut to " << 64 * k + 16;
  }
}

TEST_P(Corrupt, FlippedBytesNeverFault) {
  const size_t header = std::min<size_t>(original.size(), longTests() ? 512 : 64);
  for (size_t byte = 4; byte < header; byte++)
    for (const char mask : {char(0x01), char(0x80), char(0xFF)}) {
      if (!longTests() && mask != "\x01\x80\xFF"[byte % 3]) continue;
      std::string bytes = original;
      bytes[byte] ^= mask;
      probeDamaged(dir, GetParam(), bytes, 4);
    }
  std::mt19937_64 rng(original.size());
  for (int i = 0; i < (longTests() ? 400 : 24); i++) {
    std::string bytes = original;
    for (int flips = 0; flips < 1 + i % 4; flips++) bytes[rng() % bytes.size()] ^= char(1 + rng() % 255);
    probeDamaged(dir, GetParam(), bytes, 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Corrupt, testing::ValuesIn(DamagedFiles),
                         [](const testing::TestParamInfo<const char*>& file) {
                           std::string name = file.param;
                           name[name.find('.')] = '_';
                           return name;
                         });

TEST(CorruptFolder, VanishedFileFailsTheProbeQuietly) {
  TempDir dir;
  dir.copyTable("KQvK.rtbw");
  dir.copyTable("KQvK.rtbz");
  setSyzygyPath(dir.str());
  fs::remove(dir.path / "KQvK.rtbw");
  Board board = boardOf("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
  TbPosition pos = tbOf(board);
  int success;
  testing::internal::CaptureStderr();
  probe_wdl(&pos, &success);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(success, 0);
  dropTables();
}

// A failed DTZ load clears the hash slot it came through: WDL probes through that
// slot fail from then on, those through the colour-swapped key still work.
TEST(CorruptFolder, FailedLoadClosesItsSlotForEveryKind) {
  TempDir dir;
  dir.copyTable("KQvK.rtbw");
  writeFile(dir.path / "KQvK.rtbz", std::string(80, 'x'));
  setSyzygyPath(dir.str());
  TbPosition white = tbOf(boardOf("8/8/8/8/8/2k5/8/KQ6 w - - 0 1"));
  TbPosition black = tbOf(boardOf("kq6/8/2K5/8/8/8/8/8 b - - 0 1"));
  int success;
  EXPECT_EQ(probe_wdl(&white, &success), 2);
  EXPECT_EQ(success, 1);
  testing::internal::CaptureStderr();
  probe_dtz(&white, &success);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Corrupted table.\n");
  EXPECT_EQ(success, 0);
  probe_wdl(&white, &success);
  EXPECT_EQ(success, 0);
  EXPECT_EQ(probe_wdl(&black, &success), 2);
  EXPECT_EQ(success, 1);
  dropTables();
}

// A mapping the system refuses (here: the name now belongs to a folder) is reported
// and fails the probe; the engine carries on.
TEST(CorruptFolder, RefusedMappingFailsTheProbe) {
  TempDir dir;
  dir.copyTable("KQvK.rtbw");
  setSyzygyPath(dir.str());
  fs::remove(dir.path / "KQvK.rtbw");
  fs::create_directory(dir.path / "KQvK.rtbw");
  Board board = boardOf("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
  TbPosition pos = tbOf(board);
  int success;
  testing::internal::CaptureStderr();
  probe_wdl(&pos, &success);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(success, 0);
  EXPECT_EQ(err.rfind("mmap() failed, error = ", 0), 0u) << err;
  EXPECT_NE(err.find(".\nCould not map KQvK.rtbw into memory.\n"), std::string::npos) << err;
  dropTables();
}

}  // namespace
