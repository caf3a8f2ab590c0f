/*
 * Trains a small two-layer network whose two outputs are added to a fixed evaluation of each
 * sample. trainPK computes the fixed part once, then for each batch has batchGradient run
 * forwardPK, sampleStep and backward over shards, and applies Adam to the result. Parameters are
 * addressed both as PKNetwork members and as one flat float array, and the PKHeld entries are left
 * out of the updates. In symmetric mode foldGradient must run before the Adam step and
 * symmetrisePK after it. The network with the lowest validation loss is the one handed back.
 */
#include "pktrain.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

#include "adam.h"
#include "eval/score.h"

namespace {

// Counts on PKNetwork holding nothing but floats.
constexpr int PARAMS = sizeof(PKNetwork) / sizeof(float);

float* flat(PKNetwork* net) { return reinterpret_cast<float*>(net); }

// Offsets of the four blocks inside the flat view.
constexpr int W1 = 0, B1 = W1 + PKNETWORK_INPUTS * PKNETWORK_LAYER1, W2 = B1 + PKNETWORK_LAYER1,
              B2 = W2 + PKNETWORK_OUTPUTS * PKNETWORK_LAYER1;
// Checks the total only. The members must also stand in the order of the offsets: first-layer
// weights, first-layer biases, output weights, output biases.
static_assert(B2 + PKNETWORK_OUTPUTS == PARAMS);

// Shortest text that reads back as the same double: exact for every float, and the
// held values appear in the same digits as they are given below.
std::string numberText(float value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, static_cast<double>(value)).ptr;
  return std::string(text, end);
}

// slope is the loss's derivative by the blended evaluation; dMg and dEg carry it on to the two
// network outputs.
struct Step {
  double loss, slope, dMg, dEg;
};

// The sample's loss, and the slope of the loss by each network output.
Step sampleStep(const Sample& s, float fixedMg, float fixedEg, const PKOutputs& o, const Objective& objective) {
  // The network's outputs are corrections on top of the fixed halves, so the blend sees their
  // sums.
  const Blend b = blendEvaluation(s, static_cast<double>(fixedMg) + o.out[0], static_cast<double>(fixedEg) + o.out[1]);
  const double p = sigmoid(objective.k * b.value), error = p - target(objective, s);
  // Chain rule through the squared error, the sigmoid and k: an error of 0.1 at p 0.6 gives 2 *
  // 0.1 * 0.6 * 0.4 = 0.048, times k.
  const double slope = 2.0 * error * p * (1.0 - p) * objective.k;
  return {error * error, slope, slope * b.dMg, slope * b.dEg};
}

// Adds the sample's gradient to grad (a flat network of doubles).
void backward(const PKNetwork& net, const Sample& s, const PKOutputs& o, const Step& step, double* grad) {
  const double dOut[2] = {step.dMg, step.dEg};
  double dHidden[PKNETWORK_LAYER1];
  for (int i = 0; i < PKNETWORK_LAYER1; i++) {
    // Must be the same test as in forwardPK, zero included, or the gradient would belong to
    // another function.
    const bool active = o.hidden[i] >= 0;
    dHidden[i] = 0;
    for (int k = 0; k < PKNETWORK_OUTPUTS; k++) {
      if (active) grad[W2 + k * PKNETWORK_LAYER1 + i] += dOut[k] * o.hidden[i];
      if (active) dHidden[i] += dOut[k] * net.layer2Weights[k][i];
    }
    // No test needed here: dHidden stayed 0 for an inactive neuron.
    grad[B1 + i] += dHidden[i];
  }
  for (int k = 0; k < PKNETWORK_OUTPUTS; k++) grad[B2 + k] += dOut[k];
  for (int r = 0; r < s.rowCount; r++) {
    // A row that is on adds its weights once to the hidden sums, so the derivative by each of
    // those weights is dHidden itself.
    double* row = grad + W1 + s.rows[r] * PKNETWORK_LAYER1;
    for (int i = 0; i < PKNETWORK_LAYER1; i++) row[i] += dHidden[i];
  }
}

}  // namespace

// Parameters that keep these values, by flat index: row * PKNETWORK_LAYER1 + neuron in the first
// layer, output * PKNETWORK_LAYER1 + neuron in the second. trainPK skips them in the update.
const HeldValue PKHeld[9] = {
    {W1 + 0 * PKNETWORK_LAYER1 + 0, -0.46548759937286377f},
    {W1 + 1 * PKNETWORK_LAYER1 + 0, -1.2305964231491089f},
    {B1 + 0, -5.401995658874512f},
    {W2 + 0 * PKNETWORK_LAYER1 + 0, -7.726596832275391f},
    {W2 + 0 * PKNETWORK_LAYER1 + 1, 8.474441528320312f},
    {B2 + 0, -115.28965759277344f},
    {W2 + 1 * PKNETWORK_LAYER1 + 0, 12.201406478881836f},
    {W2 + 1 * PKNETWORK_LAYER1 + 1, -4.042949676513672f},
    {B2 + 1, 11.168551445007324f},
};

void holdPK(PKNetwork* net) {
  for (const HeldValue& h : PKHeld) flat(net)[h.index] = h.value;
}

// Maps an input row to the same piece kind of the other colour, with the ranks flipped and the
// file kept. White pawn row offset 4 is square 12, and 12 ^ 56 = 52. The tests rely on the blocks
// lying in the order white pawns, white kings, black pawns, black kings.
int mirrorRow(int row) {
  // Pawn rows start on the second rank, king rows on the first.
  if (row < PK_WHITE_KING_ROWS) return pkPawnRow(false, (row - PK_WHITE_PAWN_ROWS + 8) ^ 56);
  if (row < PK_BLACK_PAWN_ROWS) return pkKingRow(false, (row - PK_WHITE_KING_ROWS) ^ 56);
  if (row < PK_BLACK_KING_ROWS) return pkPawnRow(true, (row - PK_BLACK_PAWN_ROWS + 8) ^ 56);
  return pkKingRow(true, (row - PK_BLACK_KING_ROWS) ^ 56);
}

// Rewrites the dependent neurons from the free ones. A twin sees the mirrored inputs and has
// negated output weights, so mirroring a position swaps the pair's activations and flips the sign
// of their joint contribution.
void symmetrisePK(PKNetwork* net) {
  for (int j = 0; j < PK_MIRRORED; j++) {
    const int twin = PKNETWORK_LAYER1 / 2 + j;
    for (int row = 0; row < PKNETWORK_INPUTS; row++)
      net->layer1Weights[mirrorRow(row)][twin] = net->layer1Weights[row][j];
    net->layer1Biases[twin] = net->layer1Biases[j];
    for (int o = 0; o < PKNETWORK_OUTPUTS; o++) net->layer2Weights[o][twin] = -net->layer2Weights[o][j];
  }
  for (int row = 0; row < PKNETWORK_INPUTS; row++)
    net->layer1Weights[row][PK_CONSTANT] = net->layer1Weights[row][PK_UNUSED] = 0;
  net->layer1Biases[PK_CONSTANT] = 1;
  net->layer1Biases[PK_UNUSED] = 0;
  for (int o = 0; o < PKNETWORK_OUTPUTS; o++) {
    // This neuron has bias 1 and no input weights, so it is always active with value 1. A bias of
    // 11 is met by 1 * -11, which leaves the output bias in place but without effect.
    net->layer2Weights[o][PK_CONSTANT] = -net->layer2Biases[o];
    net->layer2Weights[o][PK_UNUSED] = 0;
  }
}

// Moves the gradient of the dependent parameters onto those symmetrisePK copies them from. Twin
// terms are added, or subtracted for output weights because the twin's are negated. Expects a
// gradient taken on a symmetrised network; there the constant neuron's value is 1, so each output
// bias and its cancelling weight have equal slopes and the bias gradient comes to 0.
void foldGradient(std::vector<double>* gradient) {
  double* g = gradient->data();
  constexpr int L = PKNETWORK_LAYER1;
  for (int j = 0; j < PK_MIRRORED; j++) {
    const int twin = L / 2 + j;
    for (int row = 0; row < PKNETWORK_INPUTS; row++) g[W1 + row * L + j] += g[W1 + mirrorRow(row) * L + twin];
    g[B1 + j] += g[B1 + twin];
    for (int o = 0; o < PKNETWORK_OUTPUTS; o++) g[W2 + o * L + j] -= g[W2 + o * L + twin];
  }
  // The output biases also move the constant neuron's output weights, which cancel them.
  for (int o = 0; o < PKNETWORK_OUTPUTS; o++) g[B2 + o] -= g[W2 + o * L + PK_CONSTANT];
  // Clears a whole neuron. It may run only after the folding above has read these entries.
  const auto derived = [&](int i) {
    for (int row = 0; row < PKNETWORK_INPUTS; row++) g[W1 + row * L + i] = 0;
    g[B1 + i] = 0;
    for (int o = 0; o < PKNETWORK_OUTPUTS; o++) g[W2 + o * L + i] = 0;
  };
  derived(PK_CONSTANT);
  derived(PK_UNUSED);
  for (int j = 0; j < PK_MIRRORED; j++) derived(L / 2 + j);
  // Cleared once more, since folding may have added a twin's share to a held entry.
  for (const HeldValue& h : PKHeld) g[h.index] = 0.0;
}

// Sums the weights of the rows that are on and lets through hidden values from 0 up. The hidden
// sums stay in result unclipped, because backward tests their sign.
void forwardPK(const PKNetwork& net, const Sample& s, PKOutputs* result) {
  for (int i = 0; i < PKNETWORK_LAYER1; i++) result->hidden[i] = net.layer1Biases[i];
  for (int r = 0; r < s.rowCount; r++)
    for (int i = 0; i < PKNETWORK_LAYER1; i++) result->hidden[i] += net.layer1Weights[s.rows[r]][i];
  for (int o = 0; o < PKNETWORK_OUTPUTS; o++) {
    float out = net.layer2Biases[o];
    for (int i = 0; i < PKNETWORK_LAYER1; i++)
      if (result->hidden[i] >= 0) out += result->hidden[i] * net.layer2Weights[o][i];
    result->out[o] = out;
  }
}

void randomPK(PKNetwork* net, uint64_t seed) {
  std::mt19937_64 generator(seed);
  // About 18 inputs are on at once; the outputs start near zero.
  std::normal_distribution<float> hidden(0.0f, std::sqrt(2.0f / 18.0f)), output(0.0f, 0.1f);
  // Leaves the biases at zero. holdPK comes last, as the random draws below would overwrite the
  // held weights.
  std::memset(net, 0, sizeof *net);
  for (auto& row : net->layer1Weights)
    for (float& w : row) w = hidden(generator);
  for (auto& row : net->layer2Weights)
    for (float& w : row) w = output(generator);
  holdPK(net);
}

// One line per neuron, first layer then outputs: the input count, the weights, the bias. The first
// layer is stored by input, so its loops run across the rows to gather one neuron's weights.
std::vector<std::string> pkWeightLines(const PKNetwork& net) {
  std::vector<std::string> lines;
  for (int i = 0; i < PKNETWORK_LAYER1; i++) {
    std::string line = std::to_string(PKNETWORK_INPUTS);
    for (int k = 0; k < PKNETWORK_INPUTS; k++) line.append(" ").append(numberText(net.layer1Weights[k][i]));
    lines.push_back(line.append(" ").append(numberText(net.layer1Biases[i])));
  }
  for (int o = 0; o < PKNETWORK_OUTPUTS; o++) {
    std::string line = std::to_string(PKNETWORK_LAYER1);
    for (int i = 0; i < PKNETWORK_LAYER1; i++) line.append(" ").append(numberText(net.layer2Weights[o][i]));
    lines.push_back(line.append(" ").append(numberText(net.layer2Biases[o])));
  }
  return lines;
}

// Evaluates each sample with the engine's values and takes out the network's share, leaving what
// training does not change. Sample n has its mg at 2n and its eg at 2n + 1, the layout networkLoss
// and batchGradient read.
std::vector<float> fixedHalves(const Dataset& data) {
  Values values;
  engineValues(&values);
  std::vector<float> halves(2 * data.samples.size());
  for (size_t n = 0; n < data.samples.size(); n++) {
    const Sample& s = data.samples[n];
    double mg, eg;
    sampleHalves(data, s, values, &mg, &eg);
    halves[2 * n] = static_cast<float>(mg - s.networkMg);
    halves[2 * n + 1] = static_cast<float>(eg - s.networkEg);
  }
  return halves;
}

double networkLoss(const Dataset& data, const std::vector<float>& fixed, const PKNetwork& net,
                   const Objective& objective, int threads) {
  // A sum per shard, added in shard order, so the result does not hang on which thread finishes
  // first. No samples give 0.
  std::vector<double> losses(SHARDS, 0.0);
  forEachShard(data.samples.size(), threads, [&](int shard, size_t begin, size_t end) {
    for (size_t n = begin; n < end; n++) {
      PKOutputs o;
      forwardPK(net, data.samples[n], &o);
      losses[shard] += sampleStep(data.samples[n], fixed[2 * n], fixed[2 * n + 1], o, objective).loss;
    }
  });
  double sum = 0;
  for (double l : losses) sum += l;
  return sum / std::max<size_t>(1, data.samples.size());
}

// Returns the summed loss and leaves the summed gradient, not means: trainPK divides by the count.
// fixed is indexed by sample number, not by place in the batch.
double batchGradient(const Dataset& data, const std::vector<float>& fixed, const uint32_t* indices, size_t count,
                     const PKNetwork& net, const Objective& objective, int threads, std::vector<double>* gradient) {
  // Each shard gets its own block of PARAMS doubles, so threads add without locks.
  std::vector<double> grads(static_cast<size_t>(SHARDS) * PARAMS, 0.0);
  std::vector<double> losses(SHARDS, 0.0);
  forEachShard(count, threads, [&](int shard, size_t begin, size_t end) {
    double* grad = grads.data() + static_cast<size_t>(shard) * PARAMS;
    for (size_t j = begin; j < end; j++) {
      const uint32_t n = indices[j];
      PKOutputs o;
      forwardPK(net, data.samples[n], &o);
      const Step st = sampleStep(data.samples[n], fixed[2 * n], fixed[2 * n + 1], o, objective);
      losses[shard] += st.loss;
      backward(net, data.samples[n], o, st, grad);
    }
  });
  gradient->assign(PARAMS, 0.0);
  for (int shard = 0; shard < SHARDS; shard++)
    for (int p = 0; p < PARAMS; p++) (*gradient)[p] += grads[static_cast<size_t>(shard) * PARAMS + p];
  for (const HeldValue& h : PKHeld) (*gradient)[h.index] = 0.0;
  double sum = 0;
  for (double l : losses) sum += l;
  return sum;
}

void trainPK(const Dataset& train, const Dataset& valid, const Objective& objective, const TrainSettings& settings,
             int threads, PKNetwork* net, const std::function<void(int, double, double)>& progress) {
  const std::vector<float> fixedTrain = fixedHalves(train), fixedValid = fixedHalves(valid);
  std::vector<uint32_t> order(train.samples.size());
  for (size_t n = 0; n < order.size(); n++) order[n] = static_cast<uint32_t>(n);
  std::mt19937_64 generator(settings.seed);

  std::vector<double> grad, first(PARAMS, 0.0), second(PARAMS, 0.0);
  std::vector<bool> held(PARAMS, false);
  for (const HeldValue& h : PKHeld) held[h.index] = true;
  // Done before the first validation, so that the starting network is already a symmetric
  // candidate for best.
  if (settings.symmetric) symmetrisePK(net);
  PKNetwork best = *net;
  double bestValid = networkLoss(valid, fixedValid, *net, objective, threads);
  int step = 0;

  for (int epoch = 1; epoch <= settings.epochs; epoch++) {
    // Shuffles the previous epoch's order further, so an epoch's order depends on all those before
    // it.
    std::shuffle(order.begin(), order.end(), generator);
    double trainSum = 0;
    for (size_t start = 0; start < order.size(); start += settings.batch) {
      const size_t count = std::min<size_t>(settings.batch, order.size() - start);
      trainSum += batchGradient(train, fixedTrain, order.data() + start, count, *net, objective, threads, &grad);
      if (settings.symmetric) foldGradient(&grad);

      const AdamCorrection correction = adamCorrection(++step);
      float* weights = flat(net);
      for (int p = 0; p < PARAMS; p++) {
        if (held[p]) continue;  // nor does the weight decay touch them
        const double g = grad[p] / static_cast<double>(count);
        // Everything before W2, biases included, takes rate1. Decay touches first-layer weights
        // only and bypasses Adam's moments: rate1 0.001, decay 0.01 and weight 2 take off 0.00002.
        const double rate = p < W2 ? settings.rate1 : settings.rate2;
        const double decay = p < B1 ? settings.rate1 * settings.decay * weights[p] : 0.0;
        weights[p] -= static_cast<float>(adamChange(g, &first[p], &second[p], correction, rate) + decay);
      }
      // Brings the dependent neurons back in line before the next batch reads them.
      if (settings.symmetric) symmetrisePK(net);
    }
    const double validLoss = networkLoss(valid, fixedValid, *net, objective, threads);
    // A tie keeps the earlier network. With no validation samples each loss is 0, so the starting
    // network is returned.
    if (validLoss < bestValid) best = *net, bestValid = validLoss;
    progress(epoch, trainSum / std::max<size_t>(1, order.size()), validLoss);
  }
  *net = best;
}
