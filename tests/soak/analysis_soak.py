#!/usr/bin/env python3
"""A long analysis through the UCI pipe, as a user leaves an engine running.

    tests/soak/analysis_soak.py ENGINE [--minutes 30] [--threads 8] [--hash 1024] [--fen FEN]
                                [--stop-priority NICE]

Runs `go infinite` on a middlegame, samples the engine's resident size and its
last reported depth, nodes and hashfull every minute, then sends `stop` and
checks that bestmove comes within 100 ms, that the last PV of a completed depth
and the last of a bound line are legal, and that bestmove is the first move of the
former (a root fail-low line carries an empty PV; those are counted); then
`ucinewgame` and an ordinary timed search that must end in a legal move. Each
move is checked by the engine's own board: a position with one more move of the
line must differ from the one without it, as the engine skips an illegal move.
Exits 1 on any failed check; run it at low priority (nice -n 19) on a shared
machine. On a loaded machine a process at nice 19 waits long for a CPU, so with
--stop-priority the engine's threads and this script's are set to that nice
value (0: normal; lowering it needs root) just before the stop that is timed.
"""
import argparse
import os
import queue
import subprocess
import sys
import threading
import time

MIDDLEGAME = "r1bq1rk1/pp3ppp/2n1pn2/2bp4/2P5/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8"
STOP_LIMIT_S = 0.100
SAMPLE_S = 60
NORMAL_SEARCH_MS = 2000
READY_LIMIT_S = 30
OPTIONS_LIMIT_S = 600


class Engine:
    def __init__(self, command):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put((time.monotonic(), line.rstrip("\n")))
        self.lines.put((time.monotonic(), None))

    def send(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()

    def until(self, prefix, timeout, seen=None):
        """Lines up to the first starting with prefix; None if it does not come in time."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                stamp, line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                return None
            if line is None:
                return None
            if seen is not None:
                seen(line)
            if line.startswith(prefix):
                return stamp, line

    def resident_kb(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0


def set_priority(pid, nice):
    """Sets every thread of the process to the nice value."""
    for task in os.listdir(f"/proc/{pid}/task"):
        os.setpriority(os.PRIO_PROCESS, int(task), nice)


def field(info, name):
    words = info.split()
    return words[words.index(name) + 1] if name in words else None


def pv_of(info):
    words = info.split()
    return words[words.index("pv") + 1:] if "pv" in words else []


def fen_after(engine, fen, moves):
    engine.send(f"position fen {fen}" + (" moves " + " ".join(moves) if moves else ""))
    engine.send("print")
    found = []

    def board_line(line):
        if line.count("/") == 7:
            found.append(line)

    engine.send("isready")
    engine.until("readyok", READY_LIMIT_S, board_line)
    return found[-1] if found else None


def illegal_move(engine, fen, line):
    """The first move of line that is not legal where it stands, or None."""
    before = fen_after(engine, fen, [])
    for ply in range(len(line)):
        after = fen_after(engine, fen, line[: ply + 1])
        if after is None or after == before:
            return line[ply]
        before = after
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("engine")
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--hash", type=int, default=1024)
    parser.add_argument("--fen", default=MIDDLEGAME)
    parser.add_argument("--stop-priority", type=int, help="nice value of engine and script for the timed stop")
    args = parser.parse_args()

    failures = []
    engine = Engine([args.engine])
    engine.send("uci")
    if engine.until("uciok", READY_LIMIT_S) is None:
        sys.exit("no uciok")
    engine.send(f"setoption name Threads value {args.threads}")
    engine.send(f"setoption name Hash value {args.hash}")
    engine.send("isready")
    # Zeroing a large table at nice 19 on a busy machine can take minutes.
    if engine.until("readyok", OPTIONS_LIMIT_S) is None:
        sys.exit("no readyok after the options")
    print(f"engine {args.engine}, Threads {args.threads}, Hash {args.hash} MB, {args.minutes} min on {args.fen}")
    print(f"resident before the search: {engine.resident_kb()} kB", flush=True)

    last = {"empty pv": 0}

    def keep(line):
        if line.startswith("info") and "multipv" in line and "pv" in line.split():
            bound = "lowerbound" in line.split() or "upperbound" in line.split()
            if not pv_of(line):
                last["empty pv"] += 1
            else:
                last["bound pv" if bound else "pv"] = line
        if line.startswith("info") and "hashfull" in line:
            last["info"] = line

    engine.send(f"position fen {args.fen}")
    engine.send("go infinite")
    start = time.monotonic()
    end = start + args.minutes * 60
    hashfulls = []
    print("minute  resident_kB  depth  nodes  hashfull", flush=True)
    next_sample = start + SAMPLE_S
    while time.monotonic() < end:
        early = engine.until("bestmove", max(0.0, min(next_sample, end) - time.monotonic()), keep)
        if early is not None:
            failures.append(f"bestmove during go infinite: {early[1]}")
            break
        if time.monotonic() >= next_sample:
            info = last.get("info", "")
            hashfull = field(info, "hashfull")
            if hashfull is not None:
                hashfulls.append(int(hashfull))
            print(f"{round((time.monotonic() - start) / 60):6d}  {engine.resident_kb():11d}  "
                  f"{field(info, 'depth')}  {field(info, 'nodes')}  {hashfull}", flush=True)
            next_sample += SAMPLE_S

    if args.stop_priority is not None:
        set_priority(engine.process.pid, args.stop_priority)
        set_priority(os.getpid(), args.stop_priority)
        print(f"engine and script set to nice {args.stop_priority} for the stop")
    sent = time.monotonic()
    engine.send("stop")
    reply = engine.until("bestmove", READY_LIMIT_S, keep)
    if reply is None:
        failures.append("no bestmove after stop")
    else:
        latency = reply[0] - sent
        print(f"stop answered in {latency * 1000:.1f} ms: {reply[1]}")
        if latency > STOP_LIMIT_S:
            failures.append(f"stop took {latency * 1000:.1f} ms")
    if any(not 0 <= h <= 1000 for h in hashfulls):
        failures.append(f"hashfull outside 0..1000: {hashfulls}")
    line = pv_of(last.get("pv", ""))
    print(f"final PV ({len(line)} moves): {' '.join(line)}")
    bound_line = pv_of(last.get("bound pv", ""))
    print(f"last bound PV ({len(bound_line)} moves): {' '.join(bound_line)}")
    if bound_line and (bad := illegal_move(engine, args.fen, bound_line)) is not None:
        failures.append(f"bound PV move {bad} is illegal")
    print(f"info lines with an empty PV (root fail-low): {last['empty pv']}")
    if not line:
        failures.append("no PV reported")
    elif (bad := illegal_move(engine, args.fen, line)) is not None:
        failures.append(f"PV move {bad} is illegal")
    if reply is not None and line and reply[1].split()[1] != line[0]:
        failures.append(f"bestmove {reply[1]} is not the PV's first move {line[0]}")

    engine.send("ucinewgame")
    engine.send("isready")
    if engine.until("readyok", READY_LIMIT_S) is None:
        failures.append("no readyok after ucinewgame")
    print(f"resident after ucinewgame: {engine.resident_kb()} kB")
    engine.send(f"position fen {args.fen}")
    engine.send(f"go movetime {NORMAL_SEARCH_MS}")
    normal = engine.until("bestmove", NORMAL_SEARCH_MS / 1000 + READY_LIMIT_S)
    if normal is None:
        failures.append("no bestmove from the search after ucinewgame")
    else:
        print(f"search after ucinewgame: {normal[1]}")
        if illegal_move(engine, args.fen, [normal[1].split()[1]]) is not None:
            failures.append(f"illegal move after ucinewgame: {normal[1]}")

    engine.send("quit")
    status = engine.process.wait(timeout=READY_LIMIT_S)
    if status != 0:
        failures.append(f"engine exit status {status}")
    for failure in failures:
        print("FAIL:", failure)
    print("soak passed" if not failures else "soak FAILED")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
