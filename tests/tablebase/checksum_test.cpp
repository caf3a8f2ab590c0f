// The tables the tablebase tests read are the ones recorded beside them: every file of
// the folder is listed in SHA256SUMS and has the digest written there.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "tb_support.h"

namespace {

const std::string SumsFile = SyzygyDir + "/SHA256SUMS";
constexpr size_t DigestLength = 64;

// The first word sha256sum prints for one file, empty when it cannot read it.
std::string digestOf(const fs::path& file) {
  const std::string command = "sha256sum '" + file.string() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  char digest[DigestLength + 1] = {};
  const size_t got = fread(digest, 1, DigestLength, pipe);
  pclose(pipe);
  return std::string(digest, got);
}

TEST(TableFiles, MatchTheirRecordedChecksums) {
  std::ifstream sums(SumsFile);
  ASSERT_TRUE(sums) << "cannot open " << SumsFile;
  std::map<std::string, std::string> recorded;
  for (std::string line; std::getline(sums, line);) {
    std::istringstream words(line);
    std::string digest, name;
    words >> digest >> name;
    ASSERT_EQ(digest.size(), DigestLength) << line;
    recorded[name] = digest;
  }
  // Both files of every signature the consistency test walks.
  EXPECT_EQ(recorded.size(), 2 * sharedSignatures().size());
  EXPECT_EQ(recorded.size(), 70u) << "the 3- and 4-piece tables, WDL and DTZ";

  std::map<std::string, std::string> found;
  for (const auto& entry : fs::directory_iterator(SyzygyDir))
    if (entry.path().filename() != "SHA256SUMS") found[entry.path().filename()] = digestOf(entry.path());
  for (const auto& [name, digest] : recorded) EXPECT_TRUE(found.count(name)) << "missing table " << name;
  for (const auto& [name, digest] : found) {
    ASSERT_TRUE(recorded.count(name)) << name << " is not listed in " << SumsFile;
    EXPECT_EQ(digest, recorded[name]) << name;
  }
}

}  // namespace
