// The tables every user of the engine's code builds once before anything else:
// the engine itself, the tests and the offline tools.
#pragma once

// Attack tables and masks, piece-square table, reduction table, Zobrist keys, a
// 16 MB transposition table and the pawn-king network, in that order. Later calls
// do nothing, so every test and tool may call it on its own.
void initEngineTables();
