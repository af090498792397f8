#!/usr/bin/env python3
"""Measures xmlsweep side by side with its peers on the benchmark corpora.

usage: run.py CORPUS_DIR [--runs N] [--bin DIR] [--only CORPUS,...]
              [--programs NAME,...] [--no-callgrind] [--single-step]

CORPUS_DIR is what gen_corpus.py wrote (a --scale'd one gives a quick try;
its ratios are then mostly start-up). --bin is the build directory of the
`bench` preset (default build/bench). The programs:

  xmlsweep   the batch run, in the corpus directory, with its default workers
  xmlsweep-1 the same with XMLSWEEP_JOBS=1: one thread
  xmlsweep-xml the same with XMLSWEEP_RULES=xml: XML 1.0's rules
  load-tree  bench/load_tree.cpp: XmlDocument::Load on every file, tree dropped
  pugixml    bench/peers/pugi_check.cpp
  expat      bench/peers/expat_check.cpp: each file whole, one XML_Parse call
  libxml2    bench/peers/libxml2_check.cpp: each file whole, xmlReadMemory
  xmlwf      expat's checker, every file on one command line
  floor      bench/floor.cpp: walk, read every file into a fresh buffer, memchr
  xmllint    libxml2's `xmllint --noout`, slow: only when named in --programs

Per corpus, one warm-up round, then N rounds (default 5) in which every
program runs once, each round in another order, so that whatever else the
machine does falls on all of them alike. Per program: wall time (median, min,
max), user and system CPU (medians), peak resident memory (the largest, from
GNU time) and, on the big, big16, attrs, text and real corpora, instructions
per input byte of one run under callgrind (--no-callgrind skips them; they
take a while: valgrind runs about 50 times slower). valgrind cannot run
AVX-512 and shows the program a processor without it, so the batch run takes
its AVX2 loops there; --single-step also counts xmlsweep-1 and xmlsweep-xml
(with one job) on the text, real and attrs corpora as the processor runs
them, by stepping them under ptrace (bench/single_step.cpp; about 25
microseconds an instruction: for both programs 17 minutes on text, 25 on
real, 95 on attrs; --only narrows). Then the issue's targets, each as a
ratio in this one run, met or missed and by how much.
"""
import argparse
import datetime
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CORPORA = ("big", "big16", "attrs", "text", "tree", "real", "medium", "html")
COUNTED = ("big", "big16", "attrs", "text", "real")  # instructions counted here
STEPPED = ("attrs", "text", "real")  # and stepped with --single-step
PROGRAMS = ("xmlsweep", "xmlsweep-1", "xmlsweep-xml", "load-tree", "pugixml", "expat", "libxml2", "xmlwf", "floor",
            "xmllint")
DEFAULT_PROGRAMS = PROGRAMS[:-1]
MiB = 1 << 20

STABILITY = """\
Stable from run to run, whatever else the machine does: instr/B (callgrind
counts the program's own instructions, start-up included) and peak (within a
few hundred KB). Moving with the machine: wall (shared cores, page cache, and
on this virtual machine a varying kernel cost for memory touched the first
time, which lands in sys), and user CPU less so; compare those only within one
paired run, with their spread."""


def checked_files(directory):
    """The files below `directory` that xmlsweep checks, as relative paths:
    extension beginning with .xml or .html, directories beginning with "." not
    entered."""
    out = []
    for d, dirs, files in os.walk(directory):
        dirs[:] = sorted(x for x in dirs if not x.startswith("."))
        for f in sorted(files):
            if os.path.splitext(f)[1].startswith((".xml", ".html")):
                out.append(os.path.relpath(os.path.join(d, f), directory))
    return out


def commands(files, bins, wanted):
    """(label, argv) for every wanted program that exists, run in the corpus
    directory on `files`."""
    argv = {
        "xmlsweep": [bins["xmlsweep"]],
        "xmlsweep-1": ["env", "XMLSWEEP_JOBS=1", bins["xmlsweep"]],
        "xmlsweep-xml": ["env", "XMLSWEEP_RULES=xml", bins["xmlsweep"]],
        "load-tree": [bins["load-tree"], "."],
        "pugixml": [bins["pugixml"], "."],
        "expat": [bins["expat"], "."],
        "libxml2": [bins["libxml2"], "."],
        "xmlwf": ["xmlwf"] + files,
        "floor": [bins["floor"]],
        "xmllint": ["xmllint", "--noout"] + files,
    }
    out = []
    for label in wanted:
        exe = argv[label][-1] if label in ("xmlsweep-1", "xmlsweep-xml") else argv[label][0]
        if os.access(exe, os.X_OK) or shutil.which(exe):
            out.append((label, argv[label]))
        else:
            print("  (no %s: %s not found)" % (label, exe))
    return out


def split_env(argv):
    """The environment and the command of `argv`, which may begin with
    `env NAME=VALUE...`: the program itself is then run (and counted under
    callgrind), not env."""
    env = dict(os.environ)
    if argv and argv[0] == "env":
        argv = argv[1:]
        while argv and "=" in argv[0]:
            name, value = argv[0].split("=", 1)
            env[name] = value
            argv = argv[1:]
    return env, argv


def run_once(argv, cwd):
    """Wall, user and system seconds, peak resident bytes and exit status of
    one run. GNU time gives the peak: the figure that wait4 reports for a child
    of this script starts from the size of the Python process it was forked
    from. The CPU times come from wait4 on GNU time, which include those of
    its one child, finer than the hundredths that %U prints (the kernel splits
    an exact total into user and system by sampling at its tick, so a part
    under a few ticks is rough); time's own share is negligible."""
    env, argv = split_env(argv)
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        child = subprocess.Popen(["/usr/bin/time", "-q", "-f", "%M %x", "-o", report.name] + argv, cwd=cwd, env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        fields = report.read().split()
    peak_kib, code = (int(fields[-2]), int(fields[-1])) if len(fields) >= 2 else (0, child.returncode)
    return {"wall": wall, "user": usage.ru_utime, "sys": usage.ru_stime, "peak": peak_kib * 1024, "status": code}


def instructions(argv, cwd):
    """Instructions of one run under callgrind, or None."""
    env, argv = split_env(argv)
    r = subprocess.run(["nice", "-n", "10", "valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
                       cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    m = re.search(r"Collected : (\d+)", r.stderr)
    return int(m.group(1)) if m else None


def stepped_instructions(stepper, argv, cwd):
    """Instructions of one run with one job, stepped under ptrace, or None."""
    env, argv = split_env(argv)
    env = dict(env, XMLSWEEP_JOBS="1")
    r = subprocess.run([stepper] + argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       text=True)
    m = re.search(r"(\d+) instructions", r.stderr)
    return int(m.group(1)) if m else None


def paired_rounds(progs, cwd, runs):
    """Samples per label: a warm-up round, then `runs` rounds, round i in the
    order rotated by i."""
    samples = {label: [] for label, _ in progs}
    for label, argv in progs:
        run_once(argv, cwd)
    for i in range(runs):
        k = i % len(progs)
        for label, argv in progs[k:] + progs[:k]:
            samples[label].append(run_once(argv, cwd))
    return samples


def machine():
    cpu = ""
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next((line.split(":", 1)[1].strip() for line in f if line.startswith("model name")), "")
    except OSError:
        pass
    return "%s, %d cores, %s %s" % (cpu or platform.machine(), os.cpu_count() or 0, platform.system(), platform.release())


def load():
    try:
        return "%.2f %.2f %.2f" % os.getloadavg()
    except OSError:
        return "?"


class Target:
    def __init__(self, text, value, limit, detail=""):
        self.text, self.value, self.limit, self.detail = text, value, limit, detail

    def line(self):
        verdict = "met" if self.value <= self.limit else "MISSED"
        return "  %-58s %6.3f (<= %.3f) %-6s %5.2fx the limit%s" % (
            self.text, self.value, self.limit, verdict, self.value / self.limit, self.detail)


def paired_ratio(samples, a, b, field):
    """Median, min and max over the rounds of a's figure over b's."""
    if a not in samples or b not in samples:
        return None
    r = [x[field] / y[field] for x, y in zip(samples[a], samples[b]) if y[field] > 0]
    return (statistics.median(r), min(r), max(r)) if r else None


def targets(results):
    """The issue's targets from the measured figures; `results` maps corpus
    to {"size", "samples", "instr"}."""
    def instr(corpus, label):
        return results.get(corpus, {}).get("instr", {}).get(label)

    def per(corpus, a, b):
        x, y = instr(corpus, a), instr(corpus, b)
        return x / y if x and y else None

    def peak(corpus, label):
        r = results.get(corpus)
        if not r or label not in r["samples"]:
            return None
        return max(s["peak"] for s in r["samples"][label]) / r["size"]

    def paired(corpus, a, b, field):
        r = paired_ratio(results.get(corpus, {}).get("samples", {}), a, b, field)
        return (r[0], " (rounds %.2f to %.2f)" % r[1:]) if r else (None, "")

    # big16 is big's document in two bytes a character: per document, the
    # ratio is about twice the one per byte.
    per16 = instr("big16", "xmlsweep") and instr("big", "xmlsweep") and instr("big16", "xmlsweep") / instr("big", "xmlsweep")
    whole16 = " (per document %.2f)" % (per16 * results["big16"]["size"] / results["big"]["size"]) if per16 else ""
    def cpu_ratio(corpus, a, b):
        r = results.get(corpus, {}).get("samples", {})
        if a not in r or b not in r:
            return None, ""
        ratios = [(x["user"] + x["sys"]) / (y["user"] + y["sys"]) for x, y in zip(r[a], r[b]) if y["user"] + y["sys"] > 0]
        if not ratios:
            return None, ""
        return statistics.median(ratios), " (rounds %.2f to %.2f)" % (min(ratios), max(ratios))

    def jobs(corpus, field):
        return paired(corpus, "xmlsweep", "xmlsweep-1", field)

    medium_wall, medium_wall_spread = jobs("medium", "wall")
    medium_cpu, medium_cpu_spread = cpu_ratio("medium", "xmlsweep", "xmlsweep-1")
    tree_wall, tree_wall_spread = jobs("tree", "wall")
    html_wall, html_wall_spread = jobs("html", "wall")
    real_wall, real_wall_spread = jobs("real", "wall")
    big_wall, big_wall_spread = jobs("big", "wall")
    user, user_spread = paired("big", "xmlsweep", "pugixml", "user")
    wall, wall_spread = paired("tree", "xmlsweep", "floor", "wall")
    return [
        Target("big: xmlsweep instr/B / pugixml's", per("big", "xmlsweep", "pugixml"), 1 / 3),
        Target("attrs: xmlsweep instr/B / pugixml's", per("attrs", "xmlsweep", "pugixml"), 1 / 3),
        Target("text: xmlsweep instr/B / pugixml's", per("text", "xmlsweep", "pugixml"), 1 / 5),
        Target("real: xmlsweep instr/B / pugixml's", per("real", "xmlsweep", "pugixml"), 1 / 2),
        Target("big: xmlsweep peak / file size", peak("big", "xmlsweep"), 1.15),
        Target("big: xmlsweep user CPU / pugixml's (paired)", user, 1 / 2, user_spread),
        Target("tree: xmlsweep wall / floor's (paired)", wall, 1.15, wall_spread),
        Target("big16: xmlsweep instr/B / big's", per16, 1.0, whole16),
        Target("big: load-tree instr/B / pugixml's", per("big", "load-tree", "pugixml"), 1.0),
        Target("big: load-tree peak / file size", peak("big", "load-tree"), 3.0),
        Target("medium: wall / one job's (paired)", medium_wall, 0.6, medium_wall_spread),
        Target("medium: user+sys CPU / one job's (paired)", medium_cpu, 1.15, medium_cpu_spread),
        Target("tree: wall / one job's (paired)", tree_wall, 1.0, tree_wall_spread),
        Target("html: wall / one job's (paired)", html_wall, 0.8, html_wall_spread),
        Target("real: wall / one job's (paired)", real_wall, 1.0, real_wall_spread),
        Target("big: wall / one job's (paired)", big_wall, 1.05, big_wall_spread),
        Target("real: XML rules' instr/B / the own rules'", per("real", "xmlsweep-xml", "xmlsweep"), 1.3),
        Target("attrs: XML rules' instr/B / the own rules'", per("attrs", "xmlsweep-xml", "xmlsweep"), 1.3),
        Target("text: XML rules' instr/B / the own rules'", per("text", "xmlsweep-xml", "xmlsweep"), 1.3),
        Target("real: the same, stepped", per("real", "xmlsweep-xml stepped", "xmlsweep-1 stepped"), 1.3),
        Target("attrs: the same, stepped", per("attrs", "xmlsweep-xml stepped", "xmlsweep-1 stepped"), 1.3),
        Target("text: the same, stepped", per("text", "xmlsweep-xml stepped", "xmlsweep-1 stepped"), 1.3),
        Target("real: XML rules' instr/B / expat's", per("real", "xmlsweep-xml", "expat"), 1 / 8),
        Target("attrs: XML rules' instr/B / expat's", per("attrs", "xmlsweep-xml", "expat"), 1 / 8),
        Target("text: XML rules' instr/B / expat's", per("text", "xmlsweep-xml", "expat"), 1 / 8),
        Target("big: peak / (file size + 64 MiB budget)", peak("big", "xmlsweep") and
               peak("big", "xmlsweep") * results["big"]["size"] / (results["big"]["size"] + 64 * MiB), 1.15),
    ]


def main(argv):
    parser = argparse.ArgumentParser(usage=__doc__.split("\n")[2].strip())
    parser.add_argument("corpus")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--bin", default=os.path.join(HERE, "..", "build", "bench"))
    parser.add_argument("--only", default=",".join(CORPORA), help="corpora to measure")
    parser.add_argument("--programs", default=",".join(DEFAULT_PROGRAMS))
    parser.add_argument("--no-callgrind", dest="callgrind", action="store_false")
    parser.add_argument("--single-step", action="store_true")
    args = parser.parse_args(argv[1:])
    only, wanted = args.only.split(","), args.programs.split(",")
    unknown = (set(only) - set(CORPORA)) | (set(wanted) - set(PROGRAMS))
    if unknown:
        sys.stderr.write("unknown corpus or program: %s\n" % ", ".join(sorted(unknown)))
        return 2
    if args.callgrind and not shutil.which("valgrind"):
        print("no valgrind: no instruction counts")
        args.callgrind = False
    corpus = os.path.abspath(args.corpus)
    bin_dir = os.path.abspath(args.bin)
    bins = {"xmlsweep": os.path.join(bin_dir, "xmlsweep"),
            "load-tree": os.path.join(bin_dir, "bench", "load-tree"),
            "pugixml": os.path.join(bin_dir, "bench", "pugi-check"),
            "expat": os.path.join(bin_dir, "bench", "expat-check"),
            "libxml2": os.path.join(bin_dir, "bench", "libxml2-check"),
            "floor": os.path.join(bin_dir, "bench", "xmlsweep-floor")}

    started = time.time()
    print("%s; %s; load %s; %d paired rounds after a warm-up; programs from %s" % (
        datetime.date.today().isoformat(), machine(), load(), args.runs, bin_dir))
    print(STABILITY)
    print("\n%-6s %-12s %8s %17s %7s %7s %9s %6s %8s %4s" % (
        "corpus", "program", "wall s", "(min - max)", "user s", "sys s", "peak MiB", "x size", "instr/B", "exit"))
    results = {}
    for name in CORPORA:
        d = os.path.join(corpus, name)
        if name not in only or not os.path.isdir(d):
            continue
        files = checked_files(d)
        size = sum(os.path.getsize(os.path.join(d, f)) for f in files)
        progs = commands(files, bins, [p for p in PROGRAMS if p in wanted])
        samples = paired_rounds(progs, d, args.runs)
        counts = {}
        if args.callgrind and name in COUNTED:
            for label, command in progs:
                n = instructions(command, d)
                if n:
                    counts[label] = n / size
        if args.single_step and name in STEPPED:
            for label, command in progs:
                if label in ("xmlsweep-1", "xmlsweep-xml"):
                    n = stepped_instructions(os.path.join(bin_dir, "bench", "single-step"), command, d)
                    if n:
                        counts[label + " stepped"] = n / size
        results[name] = {"size": size, "samples": samples, "instr": counts}
        print("%s: %d files, %.1f MB" % (name, len(files), size / 1e6))
        for label, _ in progs:
            s = samples[label]
            walls = [x["wall"] for x in s]
            peak = max(x["peak"] for x in s)
            statuses = sorted({x["status"] for x in s})
            print("%-6s %-12s %8.3f %17s %7.3f %7.3f %9.1f %6s %8s %4s" % (
                name, label, statistics.median(walls), "(%.3f - %.3f)" % (min(walls), max(walls)),
                statistics.median(x["user"] for x in s), statistics.median(x["sys"] for x in s),
                peak / MiB, "%.2f" % (peak / size) if len(files) == 1 else "-", "%.2f" % counts[label] if label in counts else "-",
                ",".join(map(str, statuses))), flush=True)
        stepped = ["%s %.2f" % (label[:-len(" stepped")], n) for label, n in counts.items() if label.endswith(" stepped")]
        if stepped:
            print("%-6s instr/B as the processor runs them, one job, stepped: %s" % (name, ", ".join(stepped)))

    print("\ntargets (ratios within this run; the paired ones are the median of the rounds' ratios):")
    measured = [t for t in targets(results) if t.value is not None]
    for t in measured:
        print(t.line())
    if len(measured) < len(targets(results)):
        print("  (%d more need corpora, programs or counts not measured here)" % (len(targets(results)) - len(measured)))
    print("\n%.0f s in all; load %s at the end" % (time.time() - started, load()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
