// Shared helpers of the tablebase tests: table set-up, temporary folders, random
// legal positions of a signature and the bridge from Board to the prober.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "search/startup.h"
#include "tablebase/probe.h"
#include "tablebase/tablebase.h"

namespace fs = std::filesystem;

inline const std::string SyzygyDir = VELMORAN_TEST_DATA "/syzygy";

inline bool longTests() {
  const char* flag = std::getenv("VELMORAN_LONG_TESTS");
  return flag && std::strcmp(flag, "1") == 0;
}

inline std::string& currentSyzygyPath() {
  static std::string value;
  return value;
}

// Sets the path and returns what tb_init printed.
inline std::string setSyzygyPath(const std::string& value) {
  initEngineTables();
  testing::internal::CaptureStdout();
  tb_init(value.c_str());
  currentSyzygyPath() = value;
  return testing::internal::GetCapturedStdout();
}

inline void useSharedTables() {
  if (currentSyzygyPath() != SyzygyDir) setSyzygyPath(SyzygyDir);
}

// Forgets the shared tables so that useSharedTables loads them afresh.
inline void dropTables() { setSyzygyPath("<empty>"); }

struct TempDir {
  fs::path path;
  // mkdtemp: a folder left by a killed run under a reused process id must not collide.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "velmoran-tb-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      throw fs::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
    path = pattern;
  }
  ~TempDir() { fs::remove_all(path); }
  std::string str() const { return path.string(); }
  void copyTable(const std::string& file) const { fs::copy_file(SyzygyDir + "/" + file, path / file); }
};

inline Board boardOf(const std::string& fen) {
  initEngineTables();
  Board board;
  std::memset(&board, 0, sizeof board);
  EXPECT_TRUE(boardFromFEN(&board, fen.c_str(), 0)) << fen;
  return board;
}

inline TbPosition tbOf(const Board& board) { return tb_position_from_board(&board, false); }

// The 35 signatures of the shared folder, first side first. A missing folder gives
// none here, at test registration, and fails the checksum test instead.
inline std::vector<std::string> sharedSignatures() {
  std::vector<std::string> names;
  std::error_code missing;
  for (const auto& file : fs::directory_iterator(SyzygyDir, missing))
    if (file.path().extension() == ".rtbw") names.push_back(file.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A random legal position with the pieces of name ("KRPvKB"), the named first side
// White when firstIsWhite. With wantEp the side to move can capture en passant: the
// first pawn of each side is placed for it (empty result when a side has no pawn).
inline std::string randomFen(const std::string& name, bool firstIsWhite, bool whiteToMove, std::mt19937_64& rng,
                             bool wantEp = false) {
  const bool hasPawnOf[2] = {name.find('P') < name.find('v'), name.find('P', name.find('v')) != std::string::npos};
  if (wantEp && !(hasPawnOf[0] && hasPawnOf[1])) return "";
  for (;;) {
    char grid[64];
    std::memset(grid, 0, sizeof grid);
    std::string ep = "-";
    bool placed[2] = {false, false};  // first pawn of White, of Black already on the board
    if (wantEp) {
      const int file = int(rng() % 8), side = file == 0 ? 1 : file == 7 ? -1 : (rng() % 2 ? 1 : -1);
      const int dir = whiteToMove ? 8 : -8, to = (whiteToMove ? 4 : 3) * 8 + file;
      grid[to] = whiteToMove ? 'p' : 'P';
      grid[to + side] = whiteToMove ? 'P' : 'p';
      grid[to + dir] = grid[to + 2 * dir] = '.';  // kept empty
      placed[0] = placed[1] = true;
      ep = std::string(1, char('a' + file)) + char('1' + (to + dir) / 8);
    }
    bool white = firstIsWhite;
    for (char c : name) {
      if (c == 'v') {
        white = !firstIsWhite;
        continue;
      }
      if (c == 'P' && placed[white ? 0 : 1]) {
        placed[white ? 0 : 1] = false;
        continue;
      }
      int sq;
      do sq = int(rng() % 64);
      while (grid[sq] || (c == 'P' && (sq < 8 || sq >= 56)));
      grid[sq] = white ? c : char(std::tolower(c));
    }
    std::string fen;
    for (int rank = 7; rank >= 0; rank--) {
      int empty = 0;
      for (int file = 0; file < 8; file++) {
        const char c = grid[rank * 8 + file];
        if (!c || c == '.') {
          empty++;
          continue;
        }
        if (empty) fen += char('0' + empty);
        empty = 0;
        fen += c;
      }
      if (empty) fen += char('0' + empty);
      if (rank) fen += '/';
    }
    fen += (whiteToMove ? " w - " : " b - ") + ep + " 0 1";
    Board board;
    std::memset(&board, 0, sizeof board);
    if (boardFromFEN(&board, fen.c_str(), 0)) return fen;
  }
}
