/*
 * Holds the float side of the network: random start, input extraction, forward and backward pass,
 * and rounding and export to the integer file. All parameters lie in one flat vector, in the order
 * feature weights, feature biases, output weights by bucket, output biases; the gradient uses the
 * same layout. For each position netInputs comes first, then evaluate, then accumulateGradient,
 * which reads the activations that evaluate left behind. quantisedNetwork and exportNetwork share
 * quantise and quantumOf, so both round a value alike.
 */
#include "nnue_net.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace {

// Uniform in [-1, 1) from 53 bits, the same on every platform.
double uniform(std::mt19937_64* rng) { return double((*rng)() >> 11) * 0x1.0p-52 - 1.0; }

// Low byte first whatever the host's byte order: 0x0102 in two bytes is written as 02 01.
void putLittle(std::vector<uint8_t>* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; i++) out->push_back(uint8_t(value >> (8 * i)));
}

int32_t quantise(float value, int scale) { return int32_t(std::lround(double(value) * scale)); }

}  // namespace

// The extra input row is the feature bias, shared by both views. Each bucket adds 2 * hidden
// weights and one bias, so 8 buckets of hidden 256 add 8 * 513 = 4104 values.
size_t networkSize(Shape s) { return size_t(NetworkInputs + 1) * s.hidden + size_t(s.buckets) * (2 * s.hidden + 1); }

FloatNetwork randomNetwork(Shape shape, uint64_t seed) {
  FloatNetwork net{shape, std::vector<float>(networkSize(shape))};
  std::mt19937_64 rng(seed);
  // Dividing by the root of the number of summed terms keeps the spread of the sum about the same
  // however many terms there are.
  const float featureRange = 1.0f / std::sqrt(float(NNUE_MAX_ACTIVE));
  const float outputRange = 1.0f / std::sqrt(float(2 * shape.hidden));
  for (size_t i = 0; i < net.size(); i++) {
    const bool feature = i < net.outputOffset();
    const bool bias = (i >= net.biasOffset() && feature) || i >= net.outputBiasOffset();
    const float range = bias ? 0.0f : feature ? featureRange : outputRange;
    // A number is drawn even for biases, which become zero, so each value depends on its index in
    // the random stream.
    net.values[i] = float(uniform(&rng)) * range;
  }
  return net;
}

bool hasCastlingRights(const RecordFields& f) {
  for (int k = 0; k < f.count; k++)
    if ((f.pieces[k] & 7) == RECORD_CASTLING_ROOK) return true;
  return false;
}

NetInputs netInputs(const RecordFields& f, int buckets, bool mirrored) {
  // Exclusive or with 7 reverses the file and keeps the rank: square 0 becomes 7.
  const int fileFlip = mirrored ? 7 : 0;
  NetInputs in;
  in.count = std::min(f.count, NNUE_MAX_ACTIVE);
  in.turn = f.turn;
  // The bucket comes from the full piece count, not from the capped in.count.
  in.bucket = outputBucket(f.count, buckets);
  Bitboard left = f.occupancy;
  for (int k = 0; k < in.count; k++) {
    // pieces follows the occupied squares from the lowest bit up, so exactly one square must be
    // taken off for each k.
    const int sq = poplsb(&left) ^ fileFlip, code = f.pieces[k];
    const int colour = code & 8 ? BLACK : WHITE;
    // A rook with castling rights enters as an ordinary rook, so the inputs don't show the rights.
    const int type = (code & 7) == RECORD_CASTLING_ROOK ? int(ROOK) : code & 7;
    // View 0 is the side to move and view 1 the opponent; the output weights rely on this order.
    in.active[0][k] = uint16_t(featureIndex(f.turn, makePiece(type, colour), sq));
    in.active[1][k] = uint16_t(featureIndex(!f.turn, makePiece(type, colour), sq));
  }
  return in;
}

// Returns the scaled output, while act->out keeps the unscaled one, which is what dOut in
// accumulateGradient refers to.
float evaluate(const FloatNetwork& net, const NetInputs& in, Activations* act) {
  const int h = net.shape.hidden;
  act->acc.resize(2 * size_t(h));
  const float* bias = &net.values[net.biasOffset()];
  for (int view = 0; view < 2; view++) {
    float* acc = &act->acc[size_t(view) * h];
    // Each view starts from the bias and adds one weight row for each piece, as the inputs are all
    // 0 or 1.
    std::memcpy(acc, bias, sizeof(float) * h);
    for (int k = 0; k < in.count; k++) {
      const float* row = &net.values[size_t(in.active[view][k]) * h];
      for (int j = 0; j < h; j++) acc[j] += row[j];
    }
  }
  const float* out = &net.values[net.outputOffset() + size_t(in.bucket) * 2 * h];
  float sum = 0;
  for (int j = 0; j < 2 * h; j++) {
    // Clipped, then squared: 0.5 gives 0.25, 1.5 gives 1 and -0.2 gives 0.
    const float a = std::clamp(act->acc[j], 0.0f, 1.0f);
    sum += a * a * out[j];
  }
  act->out = sum + net.values[net.outputBiasOffset() + in.bucket];
  return act->out * NetworkScale;
}

// Needs act as evaluate left it for the same net and inputs. Everything is added to gradient, so
// positions sum up and clearing it is the caller's task.
void accumulateGradient(const FloatNetwork& net, const NetInputs& in, Activations* act, float dOut, float* gradient) {
  const int h = net.shape.hidden;
  act->delta.resize(2 * size_t(h));
  const size_t outOffset = net.outputOffset() + size_t(in.bucket) * 2 * h;
  const float* out = &net.values[outOffset];
  float* gradOut = gradient + outOffset;
  float* gradBias = gradient + net.biasOffset();
  gradient[net.outputBiasOffset() + in.bucket] += dOut;
  for (int j = 0; j < 2 * h; j++) {
    const float x = act->acc[j];
    const float a = std::clamp(x, 0.0f, 1.0f);
    gradOut[j] += dOut * a * a;
    // The slope of the squared clip is 2x strictly between 0 and 1 and zero elsewhere, so clipped
    // neurons pass nothing back. With dOut 0.1, weight 2 and x 0.5 delta is 0.2.
    act->delta[j] = x > 0.0f && x < 1.0f ? dOut * out[j] * 2.0f * x : 0.0f;
  }
  for (int view = 0; view < 2; view++) {
    const float* delta = &act->delta[size_t(view) * h];
    // Both views add to the same bias and feature rows because they share those weights.
    for (int j = 0; j < h; j++) gradBias[j] += delta[j];
    for (int k = 0; k < in.count; k++) {
      float* row = gradient + size_t(in.active[view][k]) * h;
      for (int j = 0; j < h; j++) row[j] += delta[j];
    }
  }
}

void clipNetwork(FloatNetwork* net) {
  // Stops before the output biases, which are exported in four bytes instead of two and stay
  // unclipped.
  for (size_t i = 0; i < net->outputBiasOffset(); i++)
    net->values[i] = std::clamp(net->values[i], -NNUE_WEIGHT_CLIP, NNUE_WEIGHT_CLIP);
}

namespace {

// The file's scale of the value at index i.
int quantumOf(const FloatNetwork& net, size_t i) {
  return i < net.outputOffset() ? NetworkQA : i < net.outputBiasOffset() ? NetworkQB : NetworkQA * NetworkQB;
}

// With scale 64, 0.3 becomes 19.2, rounds to 19 and returns as 0.296875.
float onGrid(float value, int scale) { return float(double(quantise(value, scale)) / scale); }

}  // namespace

// Works on a copy, so the caller's float values keep their full precision.
FloatNetwork quantisedNetwork(const FloatNetwork& net) {
  FloatNetwork q = net;
  for (size_t i = 0; i < q.size(); i++) q.values[i] = onGrid(q.values[i], quantumOf(q, i));
  return q;
}

// Changes the network in place, but only the output weights; feature values and output biases keep
// their fractions.
void snapOutputWeights(FloatNetwork* net) {
  for (size_t i = net->outputOffset(); i < net->outputBiasOffset(); i++)
    net->values[i] = onGrid(net->values[i], NetworkQB);
}

std::vector<uint8_t> exportNetwork(const FloatNetwork& net, const std::string& name) {
  std::vector<uint8_t> out(NetworkMagic, NetworkMagic + sizeof NetworkMagic);
  // The order of these ten fields is the file format. The last one is the name length after the
  // cut to MaxNetworkName, and the name is written with that same length.
  const uint32_t header[] = {NetworkFormatVersion,
                             FeatureSetPieces768,
                             NetworkInputs,
                             uint32_t(net.shape.hidden),
                             uint32_t(net.shape.buckets),
                             ActivationSquaredClippedReLU,
                             NetworkQA,
                             NetworkQB,
                             NetworkScale,
                             uint32_t(std::min<size_t>(name.size(), MaxNetworkName))};
  for (uint32_t field : header) putLittle(&out, field, 4);
  out.insert(out.end(), name.begin(), name.begin() + header[9]);
  // The cast to 16 bits has no range check, so value times scale must already fit.
  for (size_t i = 0; i < net.outputBiasOffset(); i++)
    putLittle(&out, uint16_t(int16_t(quantise(net.values[i], quantumOf(net, i)))), 2);
  for (size_t i = net.outputBiasOffset(); i < net.size(); i++)
    putLittle(&out, uint32_t(quantise(net.values[i], quantumOf(net, i))), 4);
  // The checksum covers every byte before it, so it has to be appended last.
  putLittle(&out, networkCrc32(out.data(), out.size()), 4);
  return out;
}
