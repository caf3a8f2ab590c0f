// match: plays two UCI engines against each other. See README.md.
#include <atomic>
#include <csignal>
#include <iostream>

#include "options.h"

namespace {

// Atomic because the signal handler writes it while the worker threads read it through runMatch.
std::atomic<bool> Interrupted{false};

// Does nothing but set the flag; games notice it between moves and the match still prints its
// totals.
void onInterrupt(int) { Interrupted = true; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "-help" || args[0] == "--help") {
    std::cout << UsageText;
    // Missing arguments are a usage error with status 2, while asking for help succeeds.
    return args.empty() ? 2 : 0;
  }
  MatchConfig config;
  std::string error;
  if (!parseArguments(args, config, error)) {
    std::cerr << "match: " << error << '\n' << UsageText;
    return 2;
  }
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  MatchResult result = runMatch(config, std::cout, Interrupted);
  if (!result.ok) {
    std::cerr << "match: " << result.error << '\n';
    return 1;
  }
  return 0;
}
