// Command line that starts this test binary as a fake engine in the given mode:
// good, illegal, malformed, crash, crashlater, crashatnewgame, hang, slow, nouci,
// noready, noreadylater (answers only the first isready), resigner, castler,
// ponderhit and pondermiss (bestmove with a predicted reply that the first-move
// modes do or do not play). Each fake ponders on go ponder and exits on a
// command that makes no sense then. With a transcript path it appends every
// line it receives to that file.
#pragma once

#include <string>

std::string fakeEngineCommand(const std::string& mode, const std::string& transcript = "");
