// EvalFile through the real binary: a good file is loaded and named, every kind of
// bad file gets an error line and leaves the network in use evaluating as before.
#include <sys/stat.h>

#include "../support/engine_process.h"
#include "nnue_support.h"

namespace nnue_test {
namespace {

using namespace engine_test;

// The start position, a middlegame and a ten-piece endgame with Black to move, so that a changed
// network has several different inputs to show itself on.
const std::vector<std::string> Positions = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 b - - 0 1",
};

// The engine's evaluation of each position, read from print.
std::vector<std::string> evaluations(EngineProcess* engine) {
  std::vector<std::string> values;
  for (const std::string& fen : Positions) {
    engine->send("position fen " + fen);
    engine->send("print");
    const std::optional<std::string> line = engine->waitForPrefix("info string evaluation ", 10s);
    // Text stands in for an answer that does not come, so the list keeps one entry per position
    // and stays comparable by index.
    values.push_back(line.value_or("no evaluation line"));
  }
  return values;
}

// The lines a setoption of EvalFile answers, up to and including the last one.
std::vector<std::string> setEvalFile(EngineProcess* engine, const std::string& value, const std::string& last) {
  // The last line may be given by its beginning alone: the refusals below leave out the network's
  // name.
  engine->send("setoption name EvalFile value " + value);
  return engine->readUntil(last);
}

struct BadFile {
  const char* what;
  std::string path;
  // It is searched for anywhere after the common prefix, so "truncated" also matches a line that
  // goes on with sizes.
  std::string reason;  // a part of the error line
};

// Overwrites four bytes, low byte first, in a copy of the image: offset 8 with value 2 gives 2, 0,
// 0, 0, the version field. Resealing keeps the checksum valid, so the field is the only thing
// wrong with the file.
std::vector<uint8_t> withField(std::vector<uint8_t> image, size_t offset, uint32_t value, bool reseal = true) {
  for (int i = 0; i < 4; i++) image[offset + i] = uint8_t(value >> (8 * i));
  if (reseal) seal(&image);
  return image;
}

// Each case breaks one thing. The files are written while the table is built, and the good image
// itself is never changed.
std::vector<BadFile> badFiles(const std::vector<uint8_t>& good) {
  auto file = [](const char* name, const std::vector<uint8_t>& bytes) { return writeFile(name, bytes); };
  auto truncated = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + long(size)); };
  std::vector<uint8_t> longer = good, magic = good, flipped = good, loudOutput = good;
  longer.push_back(0);
  magic[0] = 'X';
  seal(&magic);
  // One flipped bit past the header and the short name, among the feature weights. It is
  // deliberately not resealed, since the stale checksum is what has to be noticed.
  flipped[NetworkHeaderSize + 1000] ^= 0x10;
  // Counted from the end: four bytes of checksum, a four-byte bias per bucket, then two int16
  // weights per hidden neuron and bucket. What is left is the offset of weight 0 of bucket 0, set
  // to 200 below.
  const size_t outputStart = good.size() - 4 - 4 * NetworkBuckets - 4 * NetworkHidden * NetworkBuckets;
  loudOutput[outputStart] = 200, loudOutput[outputStart + 1] = 0;
  seal(&loudOutput);
  // These two are generated whole, with sizes and checksum that fit their own headers, so only the
  // architecture differs from this binary's.
  NetworkShape wider, fewerBuckets;
  wider.hidden = 2 * NetworkHidden;
  fewerBuckets.buckets = NetworkBuckets / 2;
  const std::string directory = testing::TempDir() + "network-directory";
  // The result is not checked: a directory left by an earlier run serves just as well.
  mkdir(directory.c_str(), 0755);

  return {
      {"a missing path", testing::TempDir() + "no-such-network.nnue", "cannot open"},
      {"a directory", directory, "is a directory"},
      {"an empty file", file("empty.nnue", {}), "the file is empty"},
      {"four bytes of the magic", file("cut-4.nnue", truncated(4)), "truncated"},
      {"a cut header", file("cut-30.nnue", truncated(30)), "truncated: 30 bytes, shorter than the 48-byte header"},
      {"a cut weight block", file("cut-body.nnue", truncated(good.size() / 2)), "truncated"},
      {"all but the last byte", file("cut-last.nnue", truncated(good.size() - 1)), "truncated"},
      {"one byte too many", file("longer.nnue", longer), "too long"},
      {"a wrong magic", file("magic.nnue", magic), "no VMRNNUE1 magic"},
      {"a wrong version", file("version.nnue", withField(good, 8, 2)), "format version 2"},
      {"a wider hidden layer", file("wider.nnue", networkImage(5, wider)), "hidden width"},
      {"fewer output buckets", file("buckets.nnue", networkImage(5, fewerBuckets)), "output buckets"},
      {"another activation", file("activation.nnue", withField(good, 28, 2)), "activation 2"},
      {"a flipped weight byte", file("flipped.nnue", flipped), "checksum mismatch"},
      {"an output weight beyond the int16 products", file("loud.nnue", loudOutput), "output weight 0 of bucket 0"},
  };
}

// One engine process goes through all the steps, so their order matters: compiled-in values first,
// then the good network, the bad files one after another, and the way back.
TEST(EvalFile, BadFilesAreRefusedAndTheNetworkInUseStays) {
  initEngineTables();
  NetworkShape shape;
  shape.name = "seeded-good";
  const std::vector<uint8_t> good = networkImage(9, shape);
  const std::string goodPath = writeFile("good.nnue", good);

  EngineProcess engine;
  ASSERT_TRUE(engine.started());
  const std::vector<std::string> compiledIn = evaluations(&engine);
  const std::vector<std::string> loaded = setEvalFile(&engine, goodPath, "info string set EvalFile to " + goodPath);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].rfind("info string network loaded: seeded-good (" + std::to_string(good.size()) + " bytes", 0),
            0u)
      << loaded[0];
  const std::vector<std::string> before = evaluations(&engine);
  // Without this difference, the comparisons in the loop could not tell the loaded network from
  // the compiled-in one.
  EXPECT_NE(before, compiledIn);

  for (const BadFile& bad : badFiles(good)) {
    // Reading stops at the "stays" line, so a size of two means exactly one error line came before
    // it.
    const std::vector<std::string> reply = setEvalFile(&engine, bad.path, "info string network in use stays ");
    ASSERT_EQ(reply.size(), 2u) << bad.what;
    const std::string error = "info string Error: EvalFile " + bad.path + " not loaded: ";
    EXPECT_EQ(reply[0].rfind(error, 0), 0u) << bad.what << ": " << reply[0];
    EXPECT_NE(reply[0].find(bad.reason), std::string::npos) << bad.what << ": " << reply[0];
    EXPECT_EQ(reply[1].rfind("info string network in use stays seeded-good (", 0), 0u) << bad.what << ": " << reply[1];
    // The engine must still answer after a refusal, before its evaluations are compared.
    engine.send("isready");
    EXPECT_TRUE(engine.waitForPrefix("readyok", 10s)) << bad.what;
    EXPECT_EQ(evaluations(&engine), before) << bad.what;
  }

  // The value <empty> brings back the compiled-in network, which must give the values taken before
  // any file was loaded.
  const std::vector<std::string> back = setEvalFile(&engine, "<empty>", "info string set EvalFile to <empty>");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].rfind("info string network compiled in: ", 0), 0u) << back[0];
  EXPECT_EQ(evaluations(&engine), compiledIn);
  engine.send("quit");
  EXPECT_EQ(engine.waitExit(10s), 0);
}

}  // namespace
}  // namespace nnue_test
