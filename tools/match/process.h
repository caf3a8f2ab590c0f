// A child process driven through its standard input and output, line by line.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

enum class ReadStatus { Line, Timeout, Closed };

struct ChildProcess {
  pid_t pid = -1;
  int toChild = -1;     // the child's standard input
  int fromChild = -1;   // the child's standard output
  std::string pending;  // bytes read but not yet returned as a line

  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();
};

// Splits a command line at blanks into program and arguments.
std::vector<std::string> splitCommand(const std::string& command);

// Starts argv[0] (looked up in PATH) in its own process group, in directory
// workDir when not empty. Returns false when the program cannot be started.
bool startProcess(ChildProcess& child, const std::vector<std::string>& argv, const std::string& workDir);

// False when the child no longer reads its input.
bool writeLine(ChildProcess& child, const std::string& line);

// Waits until a whole line has arrived or the deadline has passed. The line is
// returned without its end-of-line characters.
ReadStatus readLine(ChildProcess& child, TimePoint deadline, std::string& line);

// Sends "quit", gives the child grace to exit, then kills its process group.
void stopProcess(ChildProcess& child, std::chrono::milliseconds grace);
