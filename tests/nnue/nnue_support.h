// Shared helpers of the network tests: network files from a seeded generator, the
// start positions of random games, and a thread whose board plays them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "eval/nnue/network.h"
#include "search/startup.h"
#include "search/thread.h"

namespace nnue_test {

// The header fields of a network file; the defaults are this binary's architecture.
struct NetworkShape {
  std::string magic = "VMRNNUE1";
  uint32_t version = NetworkFormatVersion, featureSet = FeatureSetPieces768, inputs = NetworkInputs;
  uint32_t hidden = NetworkHidden, buckets = NetworkBuckets, activation = ActivationSquaredClippedReLU;
  uint32_t qa = NetworkQA, qb = NetworkQB, scale = NetworkScale;
  std::string name = "seeded";
  int featureRange = 60;  // feature weights and biases in +-range
  int outputRange = MaxOutputWeight;
};

inline void putU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back(uint8_t(v >> (8 * i)));
}
inline void putI16(std::vector<uint8_t>* out, int v) {
  out->push_back(uint8_t(v));
  out->push_back(uint8_t(uint16_t(v) >> 8));
}

// Writes the checksum of every byte before the last four into them.
inline void seal(std::vector<uint8_t>* image) {
  const uint32_t crc = networkCrc32(image->data(), image->size() - 4);
  for (int i = 0; i < 4; i++) (*image)[image->size() - 4 + i] = uint8_t(crc >> (8 * i));
}

// A whole network file whose weights come from the seed.
inline std::vector<uint8_t> networkImage(uint64_t seed, const NetworkShape& shape = {}) {
  std::mt19937_64 random(seed);
  auto uniform = [&](int range) { return int(random() % uint64_t(2 * range + 1)) - range; };
  std::vector<uint8_t> image(shape.magic.begin(), shape.magic.end());
  for (uint32_t field : {shape.version, shape.featureSet, shape.inputs, shape.hidden, shape.buckets, shape.activation,
                         shape.qa, shape.qb, shape.scale, uint32_t(shape.name.size())})
    putU32(&image, field);
  image.insert(image.end(), shape.name.begin(), shape.name.end());
  for (size_t i = 0; i < size_t(shape.inputs) * shape.hidden; i++) putI16(&image, uniform(shape.featureRange));
  // Biases lean positive, so that many neurons start inside the clamp.
  for (size_t i = 0; i < shape.hidden; i++) putI16(&image, uniform(shape.featureRange) + shape.featureRange);
  for (size_t i = 0; i < size_t(shape.buckets) * 2 * shape.hidden; i++) putI16(&image, uniform(shape.outputRange));
  for (size_t i = 0; i < shape.buckets; i++) putU32(&image, uint32_t(uniform(20000)));
  putU32(&image, 0);
  seal(&image);
  return image;
}

// Named by the process as well: ctest runs the tests of this file as processes side by
// side, and one must never read a file that another is rewriting.
inline std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = testing::TempDir() + std::to_string(getpid()) + "-" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

// Makes a seeded network the one in use.
inline void useSeededNetwork(uint64_t seed, const NetworkShape& shape = {}) {
  initEngineTables();
  char reason[256];
  const std::string path = writeFile("seeded-" + std::to_string(seed) + ".nnue", networkImage(seed, shape));
  const bool loaded = useNetworkFile(path.c_str(), reason, sizeof reason);
  std::remove(path.c_str());
  ASSERT_TRUE(loaded) << reason;
}

inline void useCompiledInNetwork() {
  char reason[256];
  ASSERT_TRUE(useEmbeddedNetwork(reason, sizeof reason)) << reason;
}

// A Chess960 start: bishops on opposite colours, the king between the rooks.
inline std::string chess960Start(std::mt19937_64* random) {
  std::string rank(8, ' ');
  auto freeSquares = [&] {
    std::vector<int> free;
    for (int f = 0; f < 8; f++)
      if (rank[f] == ' ') free.push_back(f);
    return free;
  };
  rank[int((*random)() % 4) * 2] = 'b';
  rank[int((*random)() % 4) * 2 + 1] = 'b';
  for (char piece : {'q', 'n', 'n'}) {
    const std::vector<int> free = freeSquares();
    rank[free[(*random)() % free.size()]] = piece;
  }
  const std::vector<int> free = freeSquares();  // three left: rook, king, rook
  rank[free[0]] = 'r', rank[free[1]] = 'k', rank[free[2]] = 'r';
  std::string white = rank;
  for (char& c : white) c = char(std::toupper(c));
  return rank + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w KQkq - 0 1";
}

inline std::vector<std::string> epdFens(const std::string& name, size_t limit) {
  std::vector<std::string> fens;
  std::ifstream in(std::string(VELMORAN_TEST_DATA) + "/" + name);
  for (std::string line; fens.size() < limit && std::getline(in, line);)
    if (!line.empty()) fens.push_back(line.substr(0, line.find(';')));
  EXPECT_EQ(fens.size(), limit) << name;
  return fens;
}

// One search thread of its own, its board set to a position at height 0.
struct ThreadOfOwn {
  Thread* thread;
  ThreadOfOwn() : thread((initEngineTables(), createThreadPool(1))) {}
  ~ThreadOfOwn() { deleteThreadPool(thread); }
  ThreadOfOwn(const ThreadOfOwn&) = delete;
  ThreadOfOwn& operator=(const ThreadOfOwn&) = delete;

  Board* setUp(const std::string& fen, int chess960 = 0) {
    EXPECT_TRUE(boardFromFEN(&thread->board, fen.c_str(), chess960)) << fen;
    thread->board.thread = thread;
    thread->height = 0;
    return &thread->board;
  }
};

}  // namespace nnue_test
