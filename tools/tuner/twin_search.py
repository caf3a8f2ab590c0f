#!/usr/bin/env python3
"""Searches every position of a file and its colour-flipped twin to a fixed depth through UCI
and reports how the two scores (each for the side to move) differ.

    twin_search.py ENGINE TUNER [FILE] [DEPTH]

TUNER is the tuner binary, whose --flip mode makes the twins. FILE defaults to the openings
in tests/data, DEPTH to 1. Each search starts from a new game, so no history carries over."""
import statistics
from pathlib import Path
import subprocess
import sys


def scores(engine, fens, depth):
    process = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    results = []
    for fen in fens:
        process.stdin.write(f"ucinewgame\nposition fen {fen}\ngo depth {depth}\n")
        score = None
        for line in process.stdout:
            words = line.split()
            if "score" in words and words[words.index("score") + 1] == "cp":
                score = int(words[words.index("score") + 2])
            if words and words[0] == "bestmove":
                break
        results.append(score)
    process.stdin.write("quit\n")
    process.wait()
    return results


def main():
    engine, tuner = sys.argv[1], sys.argv[2]
    path = sys.argv[3] if len(sys.argv) > 3 else str(Path(__file__).parents[2] / "tests/data/openings-8ply.epd")
    depth = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    fens = [line.strip() for line in open(path) if line.strip()]
    twins = subprocess.run([tuner, "--flip", path], capture_output=True, text=True, check=True).stdout.split("\n")
    twins = [t for t in twins if t]
    pairs = [(a, b) for a, b in zip(scores(engine, fens, depth), scores(engine, twins, depth)) if None not in (a, b)]
    differences = [a - b for a, b in pairs]
    print(f"{len(pairs)} pairs at depth {depth}: median difference {statistics.median(differences):+.1f} cp, "
          f"mean {statistics.mean(differences):+.2f} cp, identical {sum(d == 0 for d in differences)}")


if __name__ == "__main__":
    main()
