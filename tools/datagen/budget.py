#!/usr/bin/env python3
"""How much a datagen label loses at smaller node budgets: every position of FILE is
searched through UCI at each budget and at a reference budget, from a new game each time,
and the mean distance of the expected scores (sigmoid(cp / K)) from the reference's and
the share of best moves that agree with it are printed per budget.

    budget.py ENGINE FILE [JOBS]

FILE holds one FEN per line (text lines of a data set, cut at the first '|', do).
JOBS engine processes share the positions (default 4)."""
import math
from multiprocessing import Pool
import subprocess
import sys

BUDGETS = (1250, 2500, 5000, 10000, 20000)
REFERENCE = 200000
K = 240.0  # the trainer's fitted score scale
MATE = 30000


def search(engine, fen, nodes):
    engine.stdin.write(f"ucinewgame\nposition fen {fen}\ngo nodes {nodes}\n")
    engine.stdin.flush()
    score = 0
    for line in engine.stdout:
        words = line.split()
        if words[:1] == ["info"] and "score" in words:
            kind, value = words[words.index("score") + 1:][:2]
            score = int(value) if kind == "cp" else (MATE if int(value) > 0 else -MATE)
        elif words[:1] == ["bestmove"]:
            return score, words[1]
    raise RuntimeError("the engine stopped without a bestmove")


def measure(job):
    program, fens = job
    engine = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True, bufsize=1)
    engine.stdin.write("uci\nisready\n")
    engine.stdin.flush()
    for line in engine.stdout:
        if line.startswith("readyok"):
            break
    rows = [(search(engine, fen, REFERENCE), [search(engine, fen, n) for n in BUDGETS])
            for fen in fens]
    engine.stdin.write("quit\n")
    engine.stdin.flush()
    engine.wait()
    return rows


def expected(cp):
    return 1.0 / (1.0 + math.exp(-max(-3000, min(3000, cp)) / K))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    program = sys.argv[1]
    with open(sys.argv[2]) as f:
        fens = [line.split("|")[0].strip() for line in f if line.strip()]
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    with Pool(jobs) as pool:
        rows = [row for part in pool.map(measure, [(program, fens[i::jobs]) for i in range(jobs)])
                for row in part]
    print(f"{len(rows)} positions, reference {REFERENCE} nodes, K {K}")
    for i, nodes in enumerate(BUDGETS):
        distance = sum(abs(expected(got[i][0]) - expected(ref[0])) for ref, got in rows) / len(rows)
        agree = sum(got[i][1] == ref[1] for ref, got in rows) / len(rows)
        print(f"nodes {nodes:6d}  mean |d expected score| {distance:.4f}  best move agrees {agree:.3f}")


if __name__ == "__main__":
    main()
