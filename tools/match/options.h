// The command line of the match runner.
#pragma once

#include <string>
#include <vector>

#include "match.h"

// Fills config from the arguments (without the program name). False with a
// message in error when an argument is unknown or malformed.
bool parseArguments(const std::vector<std::string>& args, MatchConfig& config, std::string& error);

extern const char* const UsageText;
