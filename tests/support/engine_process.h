// The real engine binary as a child process, driven through pipes the way a GUI
// drives it: lines in, lines out, every read bounded by a timeout.
//
//   EngineProcess engine;                       // starts VELMORAN_BINARY
//   engine.send("uci");
//   std::vector<std::string> lines = engine.readUntil("uciok");
//   auto best = engine.waitForPrefix("bestmove", 10s);
//
//   BatchResult r = runEngineBatch({"bench", "4"}, "", 60s);   // a batch mode
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace engine_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

#ifdef VELMORAN_BINARY
inline const char* const DefaultBinary = VELMORAN_BINARY;
#else
inline const char* const DefaultBinary = "velmoran";
#endif

class EngineProcess {
 public:
  explicit EngineProcess(const std::vector<std::string>& args = {}, const std::string& binary = DefaultBinary) {
    // A child that dies must fail a test, not kill the test process.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) return;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);

    std::vector<std::string> argvText = {binary};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : argvText) argv.push_back(text.data());
    argv.push_back(nullptr);

    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    errorsFromChild_ = err[0];
  }

  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  ~EngineProcess() {
    closeInput();
    if (pid_ > 0 && !waitExit(5s)) {
      kill(pid_, SIGKILL);
      waitExit(5s);
    }
    for (int fd : {fromChild_, errorsFromChild_})
      if (fd >= 0) close(fd);
  }

  bool started() const { return pid_ > 0; }

  // Writes the line and its newline; false when the engine no longer reads.
  bool send(const std::string& line) { return sendRaw(line + "\n"); }

  // Writes the bytes exactly as given (for malformed input).
  bool sendRaw(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      if (toChild_ < 0) return false;
      const ssize_t n = write(toChild_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }

  // End of input, as when a GUI closes the pipe.
  void closeInput() {
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
  }

  // The next line of standard output without its newline; empty optional on timeout
  // or when the engine has closed its output.
  std::optional<std::string> readLine(Milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (true) {
      const size_t newline = pending_.find('\n');
      if (newline != std::string::npos) {
        std::string line = pending_.substr(0, newline);
        pending_.erase(0, newline + 1);
        return line;
      }
      if (outputClosed_ && !pending_.empty()) return std::exchange(pending_, std::string());
      if (outputClosed_ || !pump(deadline)) return std::nullopt;
    }
  }

  // Reads until a line satisfies the test and returns it; every line read, the
  // matching one included, is appended to seen.
  std::optional<std::string> waitFor(const std::function<bool(const std::string&)>& matches, Milliseconds timeout,
                                     std::vector<std::string>* seen = nullptr) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (true) {
      const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
      std::optional<std::string> line = readLine(std::max(left, Milliseconds(0)));
      if (!line) return std::nullopt;
      if (seen) seen->push_back(*line);
      if (matches(*line)) return line;
    }
  }

  std::optional<std::string> waitForPrefix(const std::string& prefix, Milliseconds timeout,
                                           std::vector<std::string>* seen = nullptr) {
    return waitFor([&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, timeout, seen);
  }

  // Every line up to and including the first that begins with prefix; the lines read
  // so far (without a match) when the timeout passes first.
  std::vector<std::string> readUntil(const std::string& prefix, Milliseconds timeout = 10s) {
    std::vector<std::string> seen;
    waitForPrefix(prefix, timeout, &seen);
    return seen;
  }

  // Lines that arrive within the quiet period (for checking that nothing is said).
  std::vector<std::string> drain(Milliseconds quiet) {
    std::vector<std::string> seen;
    while (std::optional<std::string> line = readLine(quiet)) seen.push_back(*line);
    return seen;
  }

  // The exit status once the process has ended within the timeout (128 + signal
  // number for a process killed by a signal).
  std::optional<int> waitExit(Milliseconds timeout) {
    if (pid_ <= 0) return exitStatus_;
    const Clock::time_point deadline = Clock::now() + timeout;
    while (true) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = 0;
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitStatus_;
      }
      if (done < 0 || Clock::now() >= deadline) return std::nullopt;
      // Keep the pipes flowing so that a chatty child cannot block on a full pipe.
      pump(std::min(deadline, Clock::now() + 10ms));
    }
  }

  // Everything the engine wrote to standard error so far.
  const std::string& errors() {
    pump(Clock::now());
    return errors_;
  }

 private:
  // Waits for output until the deadline and moves what arrived into the buffers;
  // false when nothing arrived.
  bool pump(Clock::time_point deadline) {
    pollfd fds[2] = {{outputClosed_ ? -1 : fromChild_, POLLIN, 0}, {errorsFromChild_, POLLIN, 0}};
    const auto wait = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
    if (poll(fds, 2, int(std::max<long long>(0, wait))) <= 0) return false;
    bool gotOutput = false;
    char buffer[65536];
    if (fds[0].revents) {
      const ssize_t n = read(fromChild_, buffer, sizeof buffer);
      if (n > 0) pending_.append(buffer, size_t(n)), gotOutput = true;
      else outputClosed_ = true;
    }
    if (fds[1].revents) {
      const ssize_t n = read(errorsFromChild_, buffer, sizeof buffer);
      if (n > 0) errors_.append(buffer, size_t(n));
      else errorsFromChild_ = closeAndForget(errorsFromChild_);
    }
    return gotOutput || !outputClosed_;
  }

  static int closeAndForget(int fd) {
    if (fd >= 0) close(fd);
    return -1;
  }

  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1, errorsFromChild_ = -1;
  std::string pending_, errors_;
  bool outputClosed_ = false;
  std::optional<int> exitStatus_;
};

struct BatchResult {
  std::optional<int> exitStatus;   // empty when the run did not end in time
  std::vector<std::string> lines;  // standard output, line by line
  std::string errors;              // standard error
};

// Runs the engine with the arguments, feeds it the input, closes its input and
// collects everything it prints until it exits.
inline BatchResult runEngineBatch(const std::vector<std::string>& args, const std::string& input, Milliseconds timeout,
                                  const std::string& binary = DefaultBinary) {
  EngineProcess engine(args, binary);
  BatchResult result;
  engine.sendRaw(input);
  engine.closeInput();
  const Clock::time_point deadline = Clock::now() + timeout;
  while (std::optional<std::string> line =
             engine.readLine(std::chrono::duration_cast<Milliseconds>(deadline - Clock::now())))
    result.lines.push_back(*line);
  result.exitStatus =
      engine.waitExit(std::max(Milliseconds(100), std::chrono::duration_cast<Milliseconds>(deadline - Clock::now())));
  result.errors = engine.errors();
  return result;
}

}  // namespace engine_test
