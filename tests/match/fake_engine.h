// Command line that starts this test binary as a fake engine in the given mode:
// good, illegal, malformed, crash, crashlater, crashatnewgame, hang, slow, nouci,
// noready, noreadylater (answers only the first isready), resigner, castler.
#pragma once

#include <string>

std::string fakeEngineCommand(const std::string& mode);
