#include "process.h"

#include <csignal>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A line longer than this is handed over in pieces rather than buffered forever.
constexpr size_t MaxLineLength = 1 << 16;

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A write to an engine that has died must fail with EPIPE, not end the runner.
void ignoreBrokenPipes() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

bool takeLine(std::string& pending, std::string& line) {
  size_t end = pending.find('\n');
  if (end == std::string::npos) {
    if (pending.size() < MaxLineLength) return false;
    end = pending.size();
  }
  line.assign(pending, 0, end);
  pending.erase(0, end < pending.size() ? end + 1 : end);
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Looks without reaping: until the child is reaped its pid, and so the id of
// its process group, cannot be handed to another process.
bool exited(pid_t pid) {
  siginfo_t info{};
  int r;
  do r = waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT);
  while (r < 0 && errno == EINTR);
  return r != 0 || info.si_pid == pid;
}

void reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

ChildProcess::~ChildProcess() { stopProcess(*this, std::chrono::milliseconds(0)); }

std::vector<std::string> splitCommand(const std::string& command) {
  std::istringstream in(command);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool startProcess(ChildProcess& child, const std::vector<std::string>& argv, const std::string& workDir) {
  ignoreBrokenPipes();
  if (argv.empty()) return false;
  // Close-on-exec keeps these pipes out of every other engine the runner starts,
  // so that end of file is seen as soon as this child dies.
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]), close(in[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(in[0]);
  close(out[1]);
  if (error != 0) {
    close(in[1]), close(out[0]);
    return false;
  }
  child.pid = pid;
  child.toChild = in[1];
  child.fromChild = out[0];
  child.pending.clear();
  return true;
}

bool writeLine(ChildProcess& child, const std::string& line) {
  if (child.toChild < 0) return false;
  std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(child.toChild, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

ReadStatus readLine(ChildProcess& child, TimePoint deadline, std::string& line) {
  for (;;) {
    if (takeLine(child.pending, line)) return ReadStatus::Line;
    if (child.fromChild < 0) return ReadStatus::Closed;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() < 0) return ReadStatus::Timeout;
    pollfd fd{child.fromChild, POLLIN, 0};
    int ready = poll(&fd, 1, int(std::min<long long>(left.count() + 1, 1 << 30)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;  // the deadline test above decides
    char buffer[4096];
    ssize_t n = read(child.fromChild, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closeFd(child.fromChild);
      // A last line without its newline still counts.
      if (!child.pending.empty()) {
        line.swap(child.pending);
        child.pending.clear();
        return ReadStatus::Line;
      }
      return ReadStatus::Closed;
    }
    child.pending.append(buffer, size_t(n));
  }
}

void stopProcess(ChildProcess& child, std::chrono::milliseconds grace) {
  if (child.pid > 0) {
    writeLine(child, "quit");
    TimePoint until = SteadyClock::now() + grace;
    while (!exited(child.pid) && SteadyClock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The whole group, so that an engine started through a script goes as well.
    kill(-child.pid, SIGKILL);
    reap(child.pid);
    child.pid = -1;
  }
  closeFd(child.toChild);
  closeFd(child.fromChild);
  child.pending.clear();
}
