// Several search threads reaching unloaded tables at the same moment: each table
// is loaded once under the lock and every thread reads the same answers as a
// single thread does afterwards (run under the thread sanitizer for races).

#include <thread>

#include "tb_support.h"

namespace {

TEST(TableThreads, FirstUseFromManyThreadsGivesTheSameAnswers) {
  std::vector<TbPosition> positions;
  std::mt19937_64 rng(3);
  initEngineTables();
  for (const std::string& name : sharedSignatures())
    for (int i = 0; i < 8; i++) positions.push_back(tbOf(boardOf(randomFen(name, i % 2, (i / 2) % 2, rng))));

  // Fresh registry: nothing is loaded when the threads start.
  dropTables();
  useSharedTables();
  constexpr int Threads = 4;
  std::vector<std::vector<int>> answers(Threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < Threads; t++)
    pool.emplace_back([&, t] {
      for (size_t i = 0; i < positions.size(); i++) {
        const TbPosition& pos = positions[(i + t * positions.size() / Threads) % positions.size()];
        int success;
        const int dtz = probe_dtz(&pos, &success);
        answers[t].push_back(success ? dtz : 9999);
      }
    });
  for (std::thread& thread : pool) thread.join();

  for (size_t i = 0; i < positions.size(); i++) {
    int success;
    const int dtz = probe_dtz(&positions[i], &success);
    ASSERT_NE(success, 0);
    for (int t = 0; t < Threads; t++)
      EXPECT_EQ(answers[t][(i + positions.size() - t * positions.size() / Threads) % positions.size()], dtz);
  }
}

}  // namespace
