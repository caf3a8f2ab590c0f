// Command line that starts this test binary as a fake engine in the given mode:
// good, illegal, malformed, crash, crashlater, hang, slow, nouci, noready, resigner.
#pragma once

#include <string>

std::string fakeEngineCommand(const std::string& mode);
