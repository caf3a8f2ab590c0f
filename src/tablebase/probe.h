// WDL and DTZ probes on the prober's own compact position, with its move
// generator, and the root move choice.
#pragma once

#include <cstdint>

#include "tablebase/registry.h"
#include "types.h"

// Describes a position as two colour boards and six piece boards, where each occupied square is
// set once in either group, together with packed moves and the probe calls that use them. A caller
// either builds this record from a Board or passes the bitboards straight to the two tb_probe
// functions. Generated moves may be illegal until quorvex_do_move accepts them. A root probe packs
// its answer into one word, which the TB_RESULT accessors take apart.
struct TbPosition {
  uint64_t white, black;
  uint64_t kings, queens, rooks, bishops, knights, pawns;
  uint8_t halfmoveClock;
  uint8_t ep;
  bool turn;  // true when White is to move
};

using TbMove = uint16_t;

// Sizes for the caller's move arrays; the generators are not told how much room there is.
constexpr int TB_MAX_CAPTURES = 64;
constexpr int TB_MAX_MOVES = 256;

inline int quorvex_move_to(TbMove m) { return m & 63; }
inline int quorvex_move_from(TbMove m) { return (m >> 6) & 63; }
inline int quorvex_move_promotes(TbMove m) { return (m >> 12) & 7; }

// A nonzero mirror swaps the colours, giving the key of the same material with sides exchanged.
uint64_t quorvex_calc_key(const TbPosition* pos, int mirror);
TbMove* quorvex_gen_captures(const TbPosition* pos, TbMove* list);
TbMove* quorvex_gen_moves(const TbPosition* pos, TbMove* list);
TbMove* quorvex_gen_legal(const TbPosition* pos, TbMove* list);
bool quorvex_do_move(TbPosition* out, const TbPosition* pos, TbMove move);
bool quorvex_is_check(const TbPosition* pos);
bool quorvex_is_mate(const TbPosition* pos);
bool quorvex_is_capture(const TbPosition* pos, TbMove move);
bool quorvex_is_en_passant(const TbPosition* pos, TbMove move);
bool quorvex_is_pawn_move(const TbPosition* pos, TbMove move);

// For kind DTZ, success may come back as -1, which asks the caller to search one ply.
int probe_table(const TbPosition* pos, int s, int* success, int kind);
int probe_ab(const TbPosition* pos, int alpha, int beta, int* success);
int probe_wdl(const TbPosition* pos, int* success);
int probe_dtz(const TbPosition* pos, int* success);

// The prober's view of a board; the fifty-move count is kept only when asked.
TbPosition tb_position_from_board(const Board* board, bool keepClock);

unsigned tb_probe_wdl(uint64_t white, uint64_t black, uint64_t kings, uint64_t queens, uint64_t rooks, uint64_t bishops,
                      uint64_t knights, uint64_t pawns, unsigned ep, bool turn);
unsigned tb_probe_root(uint64_t white, uint64_t black, uint64_t kings, uint64_t queens, uint64_t rooks,
                       uint64_t bishops, uint64_t knights, uint64_t pawns, unsigned rule50, unsigned ep, bool turn,
                       unsigned* results);

// Fields of a root result word.
constexpr unsigned TB_RESULT_WDL(unsigned r) { return r & 0xF; }
// Squares take six bits each, the target in bits 4-9 and the origin in bits 10-15.
constexpr unsigned TB_RESULT_TO(unsigned r) { return (r >> 4) & 0x3F; }
constexpr unsigned TB_RESULT_FROM(unsigned r) { return (r >> 10) & 0x3F; }
constexpr unsigned TB_RESULT_PROMOTES(unsigned r) { return (r >> 16) & 0x7; }
constexpr unsigned TB_RESULT_EP(unsigned r) { return (r >> 19) & 0x1; }
constexpr unsigned TB_RESULT_DTZ(unsigned r) { return (r >> 20) & 0xFFF; }
