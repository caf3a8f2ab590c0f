// Helpers for the tests of the network files the trainer writes: records of FENs, a
// random network whose neurons clip at both ends, and the file's integer evaluation
// computed from its bytes as the format describes it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nnue_net.h"

inline PackedRecord recordOf(const std::string& fen, int whiteScore, int whiteResult) {
  Board board;
  EXPECT_TRUE(boardFromFEN(&board, fen.c_str(), 0)) << fen;
  return packRecord(&board, whiteScore, whiteResult);
}

// A random network with biases and output weights large enough that every neuron's
// clipping, both ends, occurs among the quiet positions.
inline FloatNetwork busyNetwork(Shape shape, uint64_t seed) {
  FloatNetwork net = randomNetwork(shape, seed);
  for (size_t i = 0; i < net.size(); i++) net.values[i] *= i < net.outputOffset() ? 3.0f : 1.0f;
  for (size_t i = net.biasOffset(); i < net.outputOffset(); i++) net.values[i] = 0.3f * float(i % 5) - 0.4f;
  for (size_t i = net.outputBiasOffset(); i < net.size(); i++) net.values[i] = 0.05f * float(i % 3);
  return net;
}

// The engine's integer evaluation as the file describes it, read back from the exported bytes.
inline int64_t fileEvaluation(const std::vector<uint8_t>& file, const NetInputs& in) {
  auto field = [&](size_t offset, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; i++) value |= uint32_t(file[offset + i]) << (8 * i);
    return value;
  };
  const int h = int(field(20, 4)), k = int(field(24, 4)), qa = int(field(32, 4)), qb = int(field(36, 4));
  const int scale = int(field(40, 4));
  const size_t weights = 48 + field(44, 4), biases = weights + 2 * NetworkInputs * size_t(h);
  const size_t outputs = biases + 2 * size_t(h), outputBiases = outputs + 4 * size_t(k) * h;
  auto int16 = [&](size_t offset) { return int16_t(field(offset, 2)); };
  int64_t sum = 0;
  for (int view = 0; view < 2; view++)
    for (int j = 0; j < h; j++) {
      int acc = int16(biases + 2 * j);
      for (int a = 0; a < in.count; a++) acc += int16(weights + 2 * (size_t(in.active[view][a]) * h + j));
      const int64_t clipped = std::clamp(acc, 0, qa);
      sum += clipped * clipped * int16(outputs + 2 * (size_t(in.bucket) * 2 * h + view * h + j));
    }
  const int64_t out = sum / qa + int32_t(field(outputBiases + 4 * in.bucket, 4));
  return out * scale / (int64_t(qa) * qb);
}
