// A fixed set of threads that run one job at a time, each call given its thread's index,
// so that work split by index is split the same way on every run.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int size() const { return threads_; }
  // Runs job(0) .. job(size() - 1), job(0) on the calling thread; returns when all are done.
  void run(const std::function<void(int)>& job);

 private:
  void serve(int index);

  int threads_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(int)>* job_ = nullptr;
  uint64_t generation_ = 0;
  int pending_ = 0;
  bool quit_ = false;
};

// The half-open range [begin, end) of part index of count equal parts of total.
inline size_t partBegin(size_t total, int count, int index) { return total * size_t(index) / size_t(count); }
