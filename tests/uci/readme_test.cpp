// The README's option table against the engine's own uci reply: every option it
// advertises has one row with its type, default and range, and no row is left over.
#include <fstream>
#include <map>

#include "uci_support.h"

namespace {

struct Row {
  std::string type, defaultValue, range;
};

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The rows of the table under "### UCI options", by option name.
std::map<std::string, Row> readmeOptionRows() {
  const std::string path = std::string(VELMORAN_SOURCE_DIR) + "/README.md";
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot open " << path;
  std::map<std::string, Row> rows;
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("### ", 0) == 0) inSection = line == "### UCI options";
    if (!inSection || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    for (size_t at = 1, bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1)
      cells.push_back(trimmed(line.substr(at, bar - at)));
    EXPECT_GE(cells.size(), 5u) << line;
    if (cells.size() < 5) continue;
    const std::string name = cells[0].substr(1, cells[0].size() - 2);
    EXPECT_FALSE(rows.count(name)) << "two rows for " << name;
    rows[name] = Row{cells[1], cells[2], cells[3]};
  }
  return rows;
}

TEST(Readme, OptionTableMatchesTheUciReply) {
  std::map<std::string, Row> rows = readmeOptionRows();
  EngineProcess engine;
  engine.send("uci");
  int advertised = 0;
  for (const std::string& line : engine.readUntil("uciok")) {
    const std::vector<std::string> w = splitWords(line);
    if (w.empty() || w[0] != "option") continue;
    // option name N type T default D [min A max B]
    ASSERT_GE(w.size(), 7u) << line;
    advertised++;
    const auto row = rows.find(w[2]);
    ASSERT_TRUE(row != rows.end()) << "README has no row for " << w[2];
    EXPECT_EQ(row->second.type, w[4]) << w[2];
    const std::string shownDefault = w[6] == "<empty>" ? "`<empty>`" : w[6];
    EXPECT_EQ(row->second.defaultValue, shownDefault) << w[2];
    EXPECT_EQ(row->second.range, w.size() >= 11 ? w[8] + " to " + w[10] : "") << w[2];
  }
  EXPECT_GT(advertised, 0);
  EXPECT_EQ(size_t(advertised), rows.size()) << "README rows for options the engine does not have";
  engine.send("quit");
  EXPECT_EQ(engine.waitExit(10s), 0);
}

}  // namespace
