// The compiled piece-square, shelter and storm tables as text, for notes and reviews.
#pragma once

#include <cstdio>

// Each piece-square table as two 8x8 boards (middlegame, endgame; White's view, rank 8
// on top), the shelter and storm rows by distance, and the start position's score with
// each side to move.
void printGrids(FILE* out);
