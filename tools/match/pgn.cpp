/*
 * Writes one finished game as PGN: the tag pairs, a blank line, then the movetext with its
 * comments and result. The tags go straight to the stream, while the movetext passes word by word
 * through Wrapper, which tracks the line width.
 */
#include "pgn.h"

#include <ctime>
#include <sstream>

namespace {

void tag(std::ostringstream& out, const char* name, const std::string& value) {
  out << '[' << name << " \"";
  for (char c : value) {
    // A backslash goes before a quote or backslash, so the value cannot end the quoted string
    // early.
    if (c == '"' || c == '\\') out << '\\';
    out << c;
  }
  out << "\"]\n";
}

// Appends words to the movetext, breaking lines before 80 columns.
struct Wrapper {
  std::ostringstream& out;
  size_t column = 0;
  void word(const std::string& w) {
    // At column 75 a 3-character word fills the line to 79, and a 4-character one starts a new
    // line. Words are never split, so a longer one gets its own line.
    if (column > 0 && column + 1 + w.size() > 79) out << '\n', column = 0;
    else if (column > 0) out << ' ', column++;
    out << w;
    column += w.size();
  }
};

}  // namespace

std::string gameToPgn(const GameRecord& game, const PgnHeader& header) {
  std::ostringstream out;
  std::string result = resultText(game.outcome);
  tag(out, "Event", header.event);
  tag(out, "Site", "?");
  tag(out, "Date", header.date.empty() ? "????.??.??" : header.date);
  tag(out, "Round", std::to_string(header.round));
  tag(out, "White", game.whiteName);
  tag(out, "Black", game.blackName);
  tag(out, "Result", result);
  if (!header.variant.empty()) tag(out, "Variant", header.variant);
  tag(out, "FEN", game.startFen);
  tag(out, "SetUp", "1");
  tag(out, "TimeControl", header.timeControl);
  tag(out, "PlyCount", std::to_string(game.san.size()));
  tag(out, "Termination", terminationTag(game.termination));
  out << '\n';

  // Move numbers follow the opening's full-move number and side to move.
  std::istringstream fen(game.startFen);
  std::string placement, side, castling, ep;
  // A FEN with four fields leaves these defaults in place.
  int halfmoves = 0, number = 1;
  fen >> placement >> side >> castling >> ep >> halfmoves >> number;
  bool white = side != "b";
  Wrapper wrap{out};
  for (size_t i = 0; i < game.san.size(); i++) {
    // With Black to move at 12, the text runs "12..." and the move, then "13." for White.
    if (white) wrap.word(std::to_string(number) + ".");
    else if (i == 0) wrap.word(std::to_string(number) + "...");
    wrap.word(game.san[i]);
    if (i < game.comments.size()) wrap.word("{" + game.comments[i] + "}");
    if (!white) number++;
    white = !white;
  }
  wrap.word("{" + game.reason + "}");
  wrap.word(result);
  out << "\n\n";
  return out.str();
}

std::string pgnDate() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  // The date is in UTC. gmtime_r fills the caller's struct rather than a shared static one.
  gmtime_r(&now, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%Y.%m.%d", &parts);
  return text;
}
