/*
 * Checks two helpers of the tools, the command-line parser and the Adam step. The parser tests
 * send argument lists through parse, which binds the options to the fields of a Parsed, and then
 * compare the return value, the error text and the fields. The Adam test minimises a one-variable
 * function, carrying both moments from step to step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adam.h"
#include "arguments.h"

namespace {

// The defaults tell an untouched target from a parsed one: the 9 in list even lies outside the -1
// to 1 that --list accepts.
struct Parsed {
  int count = 5;
  uint64_t seed = 0;
  double rate = 1.0;
  bool flag = false;
  std::string name = "unset";
  std::vector<double> list = {9};
  std::vector<std::string> paths;
};

// The options point into *p, so p must outlive the call. The first element stands in for the
// program name, so the arguments under test begin at argv[1].
bool parse(const std::vector<const char*>& args, Parsed* p, std::string* error) {
  std::vector<char*> argv = {const_cast<char*>("tool")};
  for (const char* arg : args) argv.push_back(const_cast<char*>(arg));
  const std::vector<ToolOption> options = {
      numberOption("--count", 1, 100, &p->count),
      numberOption("--seed", 0, 1e15, &p->seed),
      numberOption("--rate", 0, 2, &p->rate),
      switchOption("--flag", &p->flag),
      textOption("--name", &p->name),
      numberListOption("--list", -1, 1, &p->list),
      pathListOption("--paths", &p->paths),
  };
  return parseToolArguments(int(argv.size()), argv.data(), options, error);
}

struct ArgumentCase {
  std::vector<const char*> args;
  const char* error;  // empty: accepted
};

TEST(ToolArguments, EveryValueIsCheckedAndEveryFaultNamed) {
  // Range ends are valid: 100 passes for --count, 0 and 101 fail. An empty item between two paths
  // is tolerated, a lone comma is not.
  const ArgumentCase cases[] = {
      {{}, ""},
      {{"--count", "100", "--seed", "123456789012", "--rate", "0.25", "--flag", "1"}, ""},
      {{"--list", "-1,0.5,1", "--paths", "a.txt,,b.xz", "--name", ""}, ""},
      {{"--count", "0"}, "bad value for --count: 0"},
      {{"--count", "101"}, "bad value for --count: 101"},
      {{"--count", "2.5"}, "bad value for --count: 2.5"},
      {{"--count", "7x"}, "bad value for --count: 7x"},
      {{"--count", ""}, "bad value for --count: "},
      {{"--rate", "-0.1"}, "bad value for --rate: -0.1"},
      {{"--flag", "yes"}, "bad value for --flag: yes"},
      {{"--list", "0.5,2"}, "bad value for --list: 0.5,2"},
      {{"--list", ","}, "bad value for --list: ,"},
      {{"--paths", ","}, "bad value for --paths: ,"},
      {{"--count", "3", "--colour", "white"}, "unknown option --colour"},
      {{"3"}, "unknown option 3"},
      {{"--count", "3", "--rate"}, "missing value after --rate"},
  };
  // An empty expected text makes !*c.error true, so accepted cases must also leave error empty.
  for (const ArgumentCase& c : cases) {
    Parsed p;
    std::string error;
    EXPECT_EQ(parse(c.args, &p, &error), !*c.error) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(ToolArguments, ValuesLandInTheirTargetsAndTheRestKeepTheirDefaults) {
  Parsed p;
  std::string error;
  ASSERT_TRUE(
      parse({"--seed", "1e15", "--flag", "1", "--list", "0.5,-1", "--paths", "a,b,", "--flag", "0"}, &p, &error))
      << error;
  EXPECT_EQ(p.seed, 1000000000000000u);
  EXPECT_FALSE(p.flag);  // the last one given holds
  EXPECT_EQ(p.list, (std::vector<double>{0.5, -1}));
  EXPECT_EQ(p.paths, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p.count, 5);
  EXPECT_EQ(p.rate, 1.0);
  EXPECT_EQ(p.name, "unset");
}

// Adam on f(x) = (x - 3)^2 from 0: the first step is the rate itself, whatever the
// gradient's size, and the steps then settle on the minimum.
TEST(ToolAdam, FirstStepIsTheRateAndTheStepsFindTheMinimum) {
  double x = 0, first = 0, second = 0;
  // The gradient at 0 is 2 * (0 - 3) = -6 and the change about -0.1, which puts x at 0.1.
  x -= adamChange(2 * (x - 3), &first, &second, adamCorrection(1), 0.1);
  EXPECT_NEAR(x, 0.1, 1e-6);
  // Counting goes on from 2 because first and second already hold the moments of step 1, and the
  // correction must match the steps they have seen.
  for (int t = 2; t <= 2000; t++) x -= adamChange(2 * (x - 3), &first, &second, adamCorrection(t), 0.1);
  EXPECT_NEAR(x, 3.0, 1e-3);
}

}  // namespace
