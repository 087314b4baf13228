#!/usr/bin/env python3
"""How a search across MPI processes compares with one process on one machine.

Not a test: it measures and prints, and never judges. Four figures:

  time     mpirun -np 4 zorvel-verify --threads 2 against one process with
           --threads 8, full explorations of Fischer 11 and CSMA/CD 12 (the
           runs alternate; medians and the median of the pairwise ratios),
           with the counts of both, which must be equal;
  memory   each process's peak resident memory and peak address space with
           4 processes against one process's, on Fischer 12, and the same of
           a query that searches almost nothing (what MPI and the model cost
           each process);
  limit    Fischer 13 under a per-process address-space limit at half of
           what one process needs: one process, then 4 processes;
  traffic  bytes mailed per explored and per stored state, and states
           explored per second per process, from the runs above
           (ZORVEL_EXCHANGE_TRAFFIC).

Usage: bench/distributed/mpi_scaling.py [--verify build/server/zorvel-verify]
       [--runs 3] [--only time,memory,limit] [--work DIR]
Peak memory comes from GNU time (/usr/bin/time -f %M), once per process;
peak address space from VmPeak in /proc, read while each process runs.
"""

import argparse
import html
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

MPIRUN = ["mpirun", "--oversubscribe", "--allow-run-as-root"]


def fischer(n):
    """Fischer's protocol, textbook form (mutual exclusion holds), n processes."""
    e = html.escape
    edge = '<transition><source ref="{}"/><target ref="{}"/>{}</transition>\n'
    label = '<label kind="{}">{}</label>'
    return (
        '<?xml version="1.0" encoding="utf-8"?><nta><declaration>'
        f"const int N = {n}; const int K = 10; typedef int[1,N] pid_t; int[0,N] id = 0;</declaration>\n"
        '<template><name>P</name><parameter>const pid_t i</parameter><declaration>clock x;</declaration>\n'
        '<location id="a"><name>A</name></location><location id="r"><name>req</name>'
        + label.format("invariant", e("x <= K"))
        + '</location>\n<location id="w"><name>wait</name></location>'
        '<location id="c"><name>cs</name></location><init ref="a"/>\n'
        + edge.format("a", "r", label.format("guard", "id == 0") + label.format("assignment", "x = 0"))
        + edge.format("r", "w", label.format("guard", e("x <= K")) + label.format("assignment", "x = 0, id = i"))
        + edge.format("w", "r", label.format("guard", "id == 0") + label.format("assignment", "x = 0"))
        + edge.format("w", "c", label.format("guard", e("x > K && id == i")))
        + edge.format("c", "a", label.format("assignment", "id = 0"))
        + "</template><system>system P;</system></nta>\n"
    )


def csma(n):
    """CSMA/CD (bus and n stations, lambda = 808, sigma = 26)."""
    e = html.escape

    def edge(source, target, guard=None, sync=None, update=None):
        text = f'<transition><source ref="{source}"/><target ref="{target}"/>'
        if guard:
            text += f'<label kind="guard">{e(guard)}</label>'
        if sync:
            text += f'<label kind="synchronisation">{sync}</label>'
        if update:
            text += f'<label kind="assignment">{update}</label>'
        return text + "</transition>\n"

    bus = (
        '<template><name>Bus</name><declaration>clock y;</declaration>\n'
        '<location id="bi"><name>Idle</name></location><location id="ba"><name>Active</name></location>\n'
        f'<location id="bc"><name>Collision</name><label kind="invariant">{e("y < 26")}</label></location>\n'
        '<location id="bl"><name>Loop</name><committed/></location><init ref="bi"/>\n'
        + edge("bi", "ba", sync="begin?", update="y = 0")
        + edge("ba", "bc", "y < 26", "begin?", "y = 0")
        + edge("ba", "ba", "y >= 26", "busy!")
        + edge("ba", "bi", sync="end?", update="y = 0")
        + edge("bc", "bl", "y < 26", update="j = 1")
        + edge("bl", "bl", "j <= N", "cd[j-1]!", "j = j + 1")
        + edge("bl", "bi", "j == N+1 && y < 26", update="y = 0, j = 1")
        + "</template>\n"
    )
    station = (
        '<template><name>Station</name><parameter>const int[1,N] i</parameter><declaration>clock x;</declaration>\n'
        f'<location id="sw"><name>Wait</name></location><location id="ss"><name>Start</name>'
        f'<label kind="invariant">{e("x <= 808")}</label></location>\n'
        f'<location id="sr"><name>Retry</name><label kind="invariant">{e("x < 52")}</label></location>'
        '<init ref="sw"/>\n'
        + edge("sw", "ss", sync="begin!", update="x = 0")
        + edge("sw", "sr", sync="busy?", update="x = 0")
        + edge("sw", "sw", sync="cd[i-1]?", update="x = 0")
        + edge("sw", "sr", sync="cd[i-1]?", update="x = 0")
        + edge("ss", "sw", "x == 808", "end!", "x = 0")
        + edge("ss", "sr", "x < 26", "cd[i-1]?", "x = 0")
        + edge("sr", "ss", "x < 52", "begin!", "x = 0")
        + edge("sr", "sr", "x < 52", "busy?", "x = 0")
        + edge("sr", "sr", "x < 52", "cd[i-1]?", "x = 0")
        + "</template>\n"
    )
    return (
        '<?xml version="1.0" encoding="utf-8"?><nta><declaration>'
        f"const int N = {n}; int[1,N+1] j = 1; chan begin, busy, end; chan cd[N];</declaration>\n"
        + bus
        + station
        + "<system>system Bus, Station;</system></nta>\n"
    )


# Runs a command and writes its largest address space (VmPeak, KiB) on
# standard error once it has ended, with the command's own exit status.
ADDRESS_SPACE_WATCH = """#!/bin/sh
"$@" &
pid=$!
peak=0
while kill -0 $pid 2>/dev/null; do
  now=$(sed -n 's/^VmPeak:[^0-9]*\\([0-9]*\\).*/\\1/p' /proc/$pid/status 2>/dev/null)
  if [ -n "$now" ] && [ "$now" -gt "$peak" ]; then peak=$now; fi
  sleep 0.05
done
wait $pid
status=$?
echo "space-kib=$peak" >&2
exit $status
"""
WATCH = None  # the path of ADDRESS_SPACE_WATCH once written (main)


class Run:
    """
    One finished command: wall seconds, exit status, outputs, each process's
    peak resident KiB and (under the watch) peak address space KiB.
    """

    def __init__(self, seconds, status, out, err, peaks, spaces):
        self.seconds, self.status, self.out, self.err, self.peaks = seconds, status, out, err, peaks
        self.spaces = spaces

    def counts(self):
        """The "N states explored, M stored" of the report, as numbers; None when absent."""
        found = re.search(r"([0-9,]+) states explored, ([0-9,]+) stored", self.out)
        return tuple(int(g.replace(",", "")) for g in found.groups()) if found else None

    def verdict(self):
        lines = self.out.splitlines()
        return lines[1].strip() if len(lines) > 1 else "(none)"

    def mailed_bytes(self):
        return sum(int(b) for b in re.findall(r": ([0-9]+) bytes of mail", self.err))


def run(command, limit_kb=None, env=None):
    """
    Runs `command`, each process under GNU time (put in by the caller), and
    collects the %M lines. `limit_kb` limits the address space of each
    process of the verifier (not of the launcher).
    """
    marker = "peak-kib="
    full_env = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1", **(env or {}))
    if limit_kb is not None:
        at = command.index("/usr/bin/time")
        command = command[:at] + ["prlimit", f"--as={limit_kb * 1024}"] + command[at:]
    start = time.monotonic()
    done = subprocess.run(command, capture_output=True, text=True, env=full_env)
    seconds = time.monotonic() - start
    peaks = [int(k) for k in re.findall(marker + r"([0-9]+)", done.stderr)]
    spaces = [int(k) for k in re.findall(r"space-kib=([0-9]+)", done.stderr)]
    err = re.sub(r"^(" + marker + r"|space-kib=)[0-9]+\n", "", done.stderr, flags=re.M)
    return Run(seconds, done.returncode, done.stdout, err, peaks, spaces)


def timed(verify):
    return ["/usr/bin/time", "-f", "peak-kib=%M"] + ([WATCH] if WATCH else []) + [verify]


def one_process(verify, threads, model, query):
    return timed(verify) + ["--threads", str(threads), model, "-q", query]


def processes(verify, count, threads, model, query):
    return MPIRUN + ["-np", str(count), "-x", "ZORVEL_EXCHANGE_TRAFFIC"] + one_process(verify, threads, model, query)


def mib(kib):
    return f"{kib / 1024:.0f} MiB"


def measure_time(args, models):
    print("== time: 4 processes x 2 threads against 1 process x 8 threads (full explorations)")
    rows = []
    for name, model, query in models:
        ones, fours, ratios = [], [], []
        for _ in range(args.runs):
            one = run(one_process(args.verify, 8, model, query))
            four = run(processes(args.verify, 4, 2, model, query), env={"ZORVEL_EXCHANGE_TRAFFIC": "1"})
            ones.append(one)
            fours.append(four)
            ratios.append(four.seconds / one.seconds)
        one, four = ones[-1], fours[-1]
        explored, stored = four.counts() or (0, 0)
        t1 = statistics.median(r.seconds for r in ones)
        t4 = statistics.median(r.seconds for r in fours)
        print(f"{name}: one {t1:.2f} s, four {t4:.2f} s, ratio {statistics.median(ratios):.2f} "
              f"(min {min(ratios):.2f}, max {max(ratios):.2f}); verdicts {one.verdict()} / {four.verdict()}; "
              f"counts one {one.counts()} four {four.counts()} {'equal' if one.counts() == four.counts() else 'DIFFER'}")
        mailed = four.mailed_bytes()
        if explored and stored:
            print(f"  mail {mailed / 1e6:.1f} MB: {mailed / explored:.0f} bytes per explored state, "
                  f"{mailed / stored:.0f} per stored; {explored / t4 / 4:,.0f} explored states per second per "
                  f"process (one process: {explored / t1:,.0f} per second, {explored / t1 / 8:,.0f} per thread)")
        rows.append((name, t1, t4, mailed, explored, stored))
    return rows


def measure_memory(args, model):
    print("== memory: peak resident memory per process, Fischer 12")
    full = "A[] not (P(1).cs && P(2).cs)"
    small = "E<> P(1).cs"
    one = run(one_process(args.verify, 8, model, full))
    four = run(processes(args.verify, 4, 2, model, full))
    one_small = run(one_process(args.verify, 8, model, small))
    four_small = run(processes(args.verify, 4, 2, model, small))
    print(f"full exploration: one process {mib(max(one.peaks))}; 4 processes {', '.join(mib(p) for p in four.peaks)}"
          f" (largest / one = {max(four.peaks) / max(one.peaks):.2f})")
    if one.spaces and four.spaces:
        print(f"address space (VmPeak): one process {mib(max(one.spaces))}; 4 processes "
              f"{', '.join(mib(p) for p in four.spaces)}")
    fixed = max(four_small.peaks)
    print(f"fixed cost (a query that searches almost nothing): one process {mib(max(one_small.peaks))}, "
          f"each of 4 processes up to {mib(fixed)}")
    print(f"search alone: largest of 4 minus its fixed cost = {mib(max(four.peaks) - fixed)} against one process's "
          f"{mib(max(one.peaks) - max(one_small.peaks))}: "
          f"{(max(four.peaks) - fixed) / max(1, max(one.peaks) - max(one_small.peaks)):.2f}")


def address_space_peak(command):
    """Runs `command` (one process) and answers its largest address space in KiB (VmPeak), read while it runs."""
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = 0
    while process.poll() is None:
        try:
            with open(f"/proc/{process.pid}/status") as status:
                for line in status:
                    if line.startswith("VmPeak:"):
                        peak = max(peak, int(line.split()[1]))
        except OSError:
            pass
        time.sleep(0.05)
    return peak


def measure_limit(args, model):
    print("== limit: Fischer 13 under a per-process address-space limit at half of what one process needs")
    query = "A[] not (P(1).cs && P(2).cs)"
    needs = address_space_peak([args.verify, "--threads", "8", model, "-q", query])
    limit = needs // 2
    print(f"one process takes up to {mib(needs)} of address space; limit each process to {mib(limit)}")
    one = run(one_process(args.verify, 8, model, query), limit_kb=limit)
    print(f"one process under it: status {one.status}, {one.verdict()}, {one.seconds:.1f} s")
    four = run(processes(args.verify, 4, 2, model, query), limit_kb=limit)
    print(f"4 processes x 2 threads, each under it: status {four.status}, {four.verdict()}, counts {four.counts()}, "
          f"{four.seconds:.1f} s, peaks {', '.join(mib(p) for p in four.peaks)}, "
          f"address space {', '.join(mib(p) for p in four.spaces)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--verify", default="build/server/zorvel-verify")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", default="time,memory,limit")
    parser.add_argument("--work", default=None, help="where the models are written (default: a temporary directory)")
    args = parser.parse_args()
    args.verify = os.path.abspath(args.verify)
    work = args.work or tempfile.mkdtemp(prefix="zorvel-mpi-bench-")
    global WATCH
    WATCH = os.path.join(work, "watch-address-space.sh")
    with open(WATCH, "w") as file:
        file.write(ADDRESS_SPACE_WATCH)
    os.chmod(WATCH, 0o755)
    paths = {}
    for name, text in (("fischer11", fischer(11)), ("fischer12", fischer(12)), ("fischer13", fischer(13)),
                       ("csma12", csma(12))):
        paths[name] = os.path.join(work, name + ".xml")
        with open(paths[name], "w") as file:
            file.write(text)
    only = args.only.split(",")
    if "time" in only:
        measure_time(args, [("Fischer 11", paths["fischer11"], "A[] not (P(1).cs && P(2).cs)"),
                            ("CSMA/CD 12", paths["csma12"], "A[] j <= N + 1")])
    if "memory" in only:
        measure_memory(args, paths["fischer12"])
    if "limit" in only:
        measure_limit(args, paths["fischer13"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
