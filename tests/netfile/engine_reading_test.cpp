#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../support/fen_mirror.h"
#include "../support/network_file.h"
#include "search/startup.h"

namespace {

// The engine's own reading of an exported file: its exact evaluation equals the file's
// formula computed here from the bytes, and the float evaluation of the values the file
// holds up to the formula's two truncations: below one QA unit of the output, which is
// SCALE / (QA * QB) = 0.025 cp, and below 1 cp of the result.
TEST(NetworkFile, EngineEvaluatesTheExportedFileLikeTheFloatNetwork) {
  initEngineTables();
  const FloatNetwork net = busyNetwork({256, 8}, 21);
  const std::string dir = std::filesystem::temp_directory_path().string();
  const std::string netPath = dir + "/nnuetrain-engine-test.nnue", fenPath = dir + "/nnuetrain-engine-test.fen";
  const std::vector<uint8_t> file = exportNetwork(net, "engine test");
  std::ofstream(netPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  std::vector<std::string> fens;
  std::ifstream sample(VELMORAN_TEST_DATA "/labelled-sample.txt");
  for (std::string line; std::getline(sample, line);) {
    fens.push_back(line.substr(0, line.find('|')));
    fens.push_back(mirrorFEN(fens.back()));
  }
  {
    std::ofstream out(fenPath);
    for (const std::string& fen : fens) out << fen << "\n";
  }
  const std::string command = std::string(NNUEEVAL_BINARY) + " " + netPath + " < " + fenPath + " 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  const FloatNetwork held = quantisedNetwork(net);
  constexpr double Bound = 1.0 + double(NetworkScale) / (NetworkQA * NetworkQB) + 1e-3;
  size_t count = 0;
  char reply[64];
  for (const std::string& fen : fens) {
    ASSERT_NE(std::fgets(reply, sizeof reply, pipe), nullptr) << "no answer for " << fen;
    const NetInputs in = netInputs(unpackRecord(recordOf(fen, 0, 1)), 8);
    EXPECT_EQ(std::atoll(reply), fileEvaluation(file, in)) << fen;
    Activations act;
    EXPECT_NEAR(evaluate(held, in, &act), std::atof(reply), Bound) << fen;
    count++;
  }
  EXPECT_EQ(pclose(pipe), 0);
  std::filesystem::remove(netPath);
  std::filesystem::remove(fenPath);
  EXPECT_EQ(count, fens.size());
}

}  // namespace
