// The colour-flipped twin of a position: ranks mirrored, colours and side to move
// swapped, castling rights and en passant square mirrored with them.
#pragma once

#include <string>
#include <string_view>

std::string flipFen(std::string_view fen);

// "FEN | score | result" (White's view) of the twin: score negated, result r -> 1 - r.
// Empty when the line does not have that form.
std::string flipLine(std::string_view line);
