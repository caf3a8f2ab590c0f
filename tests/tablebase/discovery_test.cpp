// Discovery of table files: the summary line, path splitting, the size rule and
// the release of loaded tables.

#include <fstream>

#include "tb_support.h"

namespace {

const std::string SetPrefix = "info string set SyzygyPath to ";

std::string foundLine(int wdl, int dtz, int largest) {
  return "info string Found " + std::to_string(wdl) + " WDL, 0 DTM and " + std::to_string(dtz) +
         " DTZ tablebase files. Largest " + std::to_string(largest) + "-men\n";
}

void writeFile(const fs::path& path, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(size, '\0');
}

int probeWdl(const std::string& fen, int* success) {
  Board board = boardOf(fen);
  TbPosition pos = tbOf(board);
  return probe_wdl(&pos, success);
}

TEST(Discovery, SharedFolderSummary) {
  const std::string out = setSyzygyPath(SyzygyDir);
  EXPECT_EQ(out, "info string Found 35 WDL, 0 DTM and 35 DTZ tablebase files. Largest 4-men\n" + SetPrefix + SyzygyDir +
                     "\n");
  EXPECT_EQ(TB_LARGEST, 4);
}

TEST(Discovery, EmptyValuesRegisterNothing) {
  TempDir empty;
  EXPECT_EQ(setSyzygyPath(empty.str()), foundLine(0, 0, 0) + SetPrefix + empty.str() + "\n");
  EXPECT_EQ(TB_LARGEST, 0);

  setSyzygyPath(SyzygyDir);
  ASSERT_EQ(TB_LARGEST, 4);
  for (const std::string value : {"<empty>", ""}) {
    EXPECT_EQ(setSyzygyPath(value), SetPrefix + value + "\n");
    EXPECT_EQ(TB_LARGEST, 0);
    int success;
    probeWdl("8/8/8/8/8/2k5/8/KQ6 w - - 0 1", &success);
    EXPECT_EQ(success, 0) << "tables must be released for '" << value << "'";
  }
}

TEST(Discovery, PathListKeepsOrderAndSkipsEmptySegments) {
  TempDir a, b;
  a.copyTable("KQvK.rtbw");
  a.copyTable("KQvK.rtbz");
  b.copyTable("KRvK.rtbw");
  b.copyTable("KNvK.rtbz");  // no WDL file: registers nothing
  const std::string value = a.str() + ";;" + b.str() + ";";
  EXPECT_EQ(setSyzygyPath(value), foundLine(2, 1, 3) + SetPrefix + value + "\n");

  // Listing a folder twice tries each signature once.
  const std::string twice = SyzygyDir + ";" + SyzygyDir;
  EXPECT_EQ(setSyzygyPath(twice), foundLine(35, 35, 4) + SetPrefix + twice + "\n");
}

TEST(Discovery, FirstFolderHoldingAFileSuppliesIt) {
  TempDir bad;
  writeFile(bad.path / "KQvK.rtbw", 80);  // accepted by size, rejected by magic
  int success;

  setSyzygyPath(SyzygyDir + ";" + bad.str());
  EXPECT_EQ(probeWdl("8/8/8/8/8/2k5/8/KQ6 w - - 0 1", &success), 2);
  EXPECT_EQ(success, 1);

  setSyzygyPath(bad.str() + ";" + SyzygyDir);
  testing::internal::CaptureStderr();
  probeWdl("8/8/8/8/8/2k5/8/KQ6 w - - 0 1", &success);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Corrupted table.\n");
  EXPECT_EQ(success, 0);
  // The signature stays unreachable without a second message.
  testing::internal::CaptureStderr();
  probeWdl("8/8/8/8/8/2k5/8/KQ6 w - - 0 1", &success);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(success, 0);
  dropTables();
}

TEST(Discovery, IncompleteFileIsReportedAndSkipped) {
  TempDir dir;
  writeFile(dir.path / "KRvK.rtbw", 64);
  dir.copyTable("KQvK.rtbw");
  writeFile(dir.path / "KQvK.rtbz", 100);
  testing::internal::CaptureStderr();
  const std::string out = setSyzygyPath(dir.str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Incomplete tablebase file KQvK.rtbz\nIncomplete tablebase file KRvK.rtbw\n");
  EXPECT_EQ(out, "info string Incomplete tablebase file KQvK.rtbz\ninfo string Incomplete tablebase file KRvK.rtbw\n" +
                     foundLine(1, 0, 3) + SetPrefix + dir.str() + "\n");
  dropTables();
}

TEST(Discovery, LoneBlackPieceFindsTheTableThroughTheSwappedKey) {
  setSyzygyPath(SyzygyDir);
  int success;
  // Black to move with the rook: a win for the side to move either way round.
  EXPECT_EQ(probeWdl("8/8/8/3k4/8/8/7r/K7 b - - 0 1", &success), 2);
  EXPECT_EQ(success, 1);
  EXPECT_EQ(probeWdl("8/8/8/3k4/8/8/7r/K7 w - - 0 1", &success), -2);
  EXPECT_EQ(success, 1);
}

// Every material split of up to seven pieces, named with the stronger side first
// (more pieces; on equal counts the letters that come first in QRBNP order).
std::vector<std::string> allSignatures() {
  const std::string letters = "QRBNP";
  std::vector<std::string> sides = {""};
  for (size_t i = 0; i < sides.size(); i++)
    if (sides[i].size() < 5)
      for (size_t l = sides[i].empty() ? 0 : letters.find(sides[i].back()); l < 5; l++)
        sides.push_back(sides[i] + letters[l]);
  auto order = [&](const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() > b.size();
    for (size_t i = 0; i < a.size(); i++)
      if (a[i] != b[i]) return letters.find(a[i]) < letters.find(b[i]);
    return false;
  };
  std::vector<std::string> names;
  for (const std::string& a : sides)
    for (const std::string& b : sides)
      if (!a.empty() && a.size() + b.size() <= 5 && !order(b, a)) names.push_back("K" + a + "vK" + b);
  return names;
}

TEST(Discovery, EverySignatureUpToSevenPiecesIsTried) {
  const std::vector<std::string> names = allSignatures();
  ASSERT_EQ(names.size(), 1511u);
  TempDir dir;
  for (const std::string& name : names)
    for (const char* suffix : {".rtbw", ".rtbm", ".rtbz"}) writeFile(dir.path / (name + suffix), 80);
  EXPECT_EQ(setSyzygyPath(dir.str()),
            "info string Found 1511 WDL, 1511 DTM and 1511 DTZ tablebase files. Largest 7-men\n" + SetPrefix +
                dir.str() + "\n");
  EXPECT_EQ(TB_LARGEST, 7);
  // A five-piece table is found and rejected at its first probe.
  int success;
  testing::internal::CaptureStderr();
  probeWdl("8/8/3k4/8/3r4/8/8/KRR5 w - - 0 1", &success);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Corrupted table.\n");
  EXPECT_EQ(success, 0);
  dropTables();
}

// Colour-symmetric signatures take one hash slot, the others two.
TEST(Discovery, SymmetricSignaturesTakeOneSlot) {
  setSyzygyPath(SyzygyDir);
  int used = 0;
  for (const HashSlot& slot : tbHash) used += slot.materialKey != 0;
  EXPECT_EQ(used, 30 * 2 + 5);  // KBvKB, KNvKN, KPvKP, KQvKQ and KRvKR are symmetric
}

}  // namespace
