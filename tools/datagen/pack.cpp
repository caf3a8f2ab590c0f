// datapack: labelled text lines ("<FEN> | <score> | <result>", White's view) to 32-byte
// records, in the same order.
//   datapack IN OUT     (IN "-" reads standard input, e.g. from xz -dc)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "record.h"
#include "search/startup.h"

namespace {

// False for a line that is not a position with a score and a result.
bool packLine(const std::string& line, PackedRecord* record) {
  const size_t bar1 = line.find('|'), bar2 = line.rfind('|');
  if (bar1 == std::string::npos || bar2 == bar1) return false;
  Board board;
  if (!boardFromFEN(&board, line.substr(0, bar1).c_str(), 0)) return false;
  std::istringstream scoreText(line.substr(bar1 + 1, bar2 - bar1 - 1)), resultText(line.substr(bar2 + 1));
  int score;
  std::string result;
  if (!(scoreText >> score) || !(resultText >> result) || resultFromText(result) < 0) return false;
  *record = packRecord(&board, score, resultFromText(result));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: datapack IN OUT   (IN - for standard input)\n");
    return 2;
  }
  initEngineTables();
  std::ifstream file;
  if (std::string(argv[1]) != "-") file.open(argv[1]);
  std::istream& in = std::string(argv[1]) == "-" ? std::cin : file;
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!in || !out) {
    std::fprintf(stderr, "cannot open %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  std::ios::sync_with_stdio(false);
  uint64_t lines = 0, bad = 0;
  for (std::string line; std::getline(in, line); lines++) {
    PackedRecord record;
    if (!packLine(line, &record)) {
      if (bad++ < 10) std::fprintf(stderr, "line %llu skipped: %s\n", (unsigned long long)lines + 1, line.c_str());
      continue;
    }
    std::fwrite(record.data(), 1, record.size(), out);
  }
  const bool ok = std::fclose(out) == 0;
  std::printf("%llu lines, %llu records, %llu skipped\n", (unsigned long long)lines, (unsigned long long)(lines - bad),
              (unsigned long long)bad);
  return ok && bad == 0 ? 0 : 1;
}
