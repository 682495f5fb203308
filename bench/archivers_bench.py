#!/usr/bin/env python3
"""pkzip and pkunzip beside Info-ZIP's zip and unzip, on the same files.

Usage: bench/archivers_bench.py BIN_DIR [WORK_DIR]

Makes 500 files of about 193 MB of mixed data, 3,000 small files, and three
48 MB files with 200 small ones once (kept in WORK_DIR, default
/tmp/tulvex-archivers-bench, and reused by later runs), then times each
tool side by side and prints the measured figures and their ratios beside
the goals. The large files are also measured against the deflate limit:
zlib at level 6 on one core, divided by the cores. A figure, not a test:
nothing here fails a build.
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

FILES = 500
TOTAL = 193 * 1000 * 1000
ROUNDS = 3
SMALL_ROUNDS = 15


def make_files(folder):
    """500 files: text, log lines, random bytes, sparse binary; sizes vary."""
    marker = os.path.join(folder, ".complete")
    if os.path.exists(marker):
        return
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    rng = random.Random(1993)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(4000)]
    weights = [rng.random() for _ in range(FILES)]
    scale = TOTAL / sum(weights)
    for i in range(FILES):
        size = max(1, int(weights[i] * scale))
        kind = i % 4
        if kind == 0:  # prose
            out = bytearray()
            while len(out) < size:
                out += b" ".join(rng.choices(words, k=12)) + b".\n"
        elif kind == 1:  # log lines
            out = bytearray()
            n = 0
            while len(out) < size:
                n += rng.randint(1, 400)
                out += b"2026-12-22 %08d INFO worker-%02d request %s took %d ms\n" % (
                    n, rng.randint(0, 31), rng.choice(words), rng.randint(1, 5000))
        elif kind == 2:  # incompressible
            out = rng.randbytes(size)
        else:  # sparse binary: zeros with noise
            out = bytearray(size)
            for at in range(0, size, 97):
                out[at] = rng.randint(0, 255)
        with open(os.path.join(folder, "f%03d.dat" % i), "wb") as f:
            f.write(bytes(out[:size]))
    open(marker, "w").close()


SMALL_FILES = 3000


def make_small_files(folder):
    """3,000 small text files (40 bytes to 4 KB), the kind a source tree holds."""
    marker = os.path.join(folder, ".complete")
    if os.path.exists(marker):
        return
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    rng = random.Random(3000)
    for i in range(SMALL_FILES):
        line = b"small file %d line of text %s\n" % (i, bytes(rng.choice(b"abcdefgh") for _ in range(20)))
        with open(os.path.join(folder, "s%04d.txt" % i), "wb") as f:
            f.write(line * rng.randint(1, 100))
    open(marker, "w").close()


def make_text(rng, words, size):
    out = bytearray()
    n = 0
    while len(out) < size:
        if rng.random() < 0.5:
            out += b" ".join(rng.choices(words, k=12)) + b".\n"
        else:
            n += rng.randint(1, 400)
            out += b"2026-12-22 %08d INFO worker-%02d request %s took %d ms\n" % (
                n, rng.randint(0, 31), rng.choice(words), rng.randint(1, 5000))
    return bytes(out[:size])


def make_small_and_large(folder):
    """small/: 3,000 files of 1-4 KB named in lower case (their DOS names are
    aliases); large/: three 48 MB files of text and 200 files of 13 KB."""
    marker = os.path.join(folder, ".complete")
    if os.path.exists(marker):
        return
    shutil.rmtree(folder, ignore_errors=True)
    rng = random.Random(2026)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(4000)]
    os.makedirs(os.path.join(folder, "small"))
    for i in range(3000):
        with open(os.path.join(folder, "small", "file_%04d.txt" % i), "wb") as f:
            f.write(make_text(rng, words, rng.randint(1000, 4000)))
    os.makedirs(os.path.join(folder, "large"))
    for i in range(3):
        with open(os.path.join(folder, "large", "big%d.log" % i), "wb") as f:
            f.write(make_text(rng, words, 48 * 1000 * 1000))
    for i in range(200):
        with open(os.path.join(folder, "large", "s%03d.txt" % i), "wb") as f:
            f.write(make_text(rng, words, 13000))
    open(marker, "w").close()


def deflate_limit(paths):
    """zlib level 6 (raw deflate) over the files on one core, divided by the
    cores this process may use."""
    import zlib
    data = [open(p, "rb").read() for p in paths]
    best = None
    for _ in range(ROUNDS):
        start = time.perf_counter()
        for d in data:
            c = zlib.compressobj(6, zlib.DEFLATED, -15)
            c.compress(d)
            c.flush()
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best / len(os.sched_getaffinity(0))


def _deflate_piece(job):
    import zlib
    path, at = job
    with open(path, "rb") as f:
        f.seek(at)
        data = f.read(1 << 20)
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    c.compress(data)
    c.flush()


def deflate_all_cores(paths):
    """The same deflate, measured: the files in 1 MiB pieces, one process a
    core. On a machine shared with other work this, not the division, is
    what the cores give."""
    from concurrent.futures import ProcessPoolExecutor
    jobs = [(p, at) for p in paths for at in range(0, max(1, os.path.getsize(p)), 1 << 20)]
    cores = len(os.sched_getaffinity(0))
    with ProcessPoolExecutor(cores) as pool:
        list(pool.map(_deflate_piece, jobs[:cores]))
        best = None
        for _ in range(ROUNDS):
            start = time.perf_counter()
            list(pool.map(_deflate_piece, jobs, chunksize=4))
            took = time.perf_counter() - start
            best = took if best is None else min(best, took)
    return best


def timed(args, cwd, env=None):
    best = None
    for _ in range(ROUNDS):
        start = time.perf_counter()
        subprocess.run(args, cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL)
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best


def fresh(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.exists(path):
        os.remove(path)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    bin_dir = os.path.abspath(sys.argv[1])
    work = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "/tmp/tulvex-archivers-bench")
    pkzip, pkunzip = os.path.join(bin_dir, "pkzip"), os.path.join(bin_dir, "pkunzip")
    if not shutil.which("zip") or not shutil.which("unzip"):
        print("archivers bench: zip and unzip are needed (Debian packages zip, unzip)")
        return 1
    files = os.path.join(work, "files")
    make_files(files)
    names = sorted(n for n in os.listdir(files) if n.endswith(".dat"))
    total = sum(os.path.getsize(os.path.join(files, n)) for n in names)
    env = dict(os.environ, TULVEX_DRIVES="C=" + work)
    run = os.path.join(work, "run")
    fresh(run)
    os.makedirs(run)
    with open(os.path.join(run, "LIST"), "w") as f:
        f.write("".join(os.path.join(files, n) + "\r\n" for n in names))

    def add_zip():
        fresh(os.path.join(run, "z.zip"))
        subprocess.run(["zip", "-q", "-j", os.path.join(run, "z.zip")] + [os.path.join(files, n) for n in names],
                       check=True)

    def add_pkzip():
        fresh(os.path.join(run, "P.ZIP"))
        subprocess.run([pkzip, "-a", os.path.join(run, "P.ZIP"), "@" + os.path.join(run, "LIST")], env=env,
                       check=True, stdout=subprocess.DEVNULL)

    rows = []

    def measure(what, theirs, ours, goal):
        t_theirs = timed(theirs, run) if isinstance(theirs, list) else best_of(theirs)
        t_ours = timed(ours, run, env) if isinstance(ours, list) else best_of(ours)
        rows.append((what, t_theirs, t_ours, t_ours / t_theirs, goal))

    def best_of(step):
        best = None
        for _ in range(ROUNDS):
            start = time.perf_counter()
            step()
            took = time.perf_counter() - start
            best = took if best is None else min(best, took)
        return best

    measure("add 500 files (pkzip -a / zip -q)", add_zip, add_pkzip, "<= 0.5")
    zsize, psize = os.path.getsize(os.path.join(run, "z.zip")), os.path.getsize(os.path.join(run, "P.ZIP"))

    # Each extraction goes into a new empty folder; emptying the last one
    # is not timed.
    def extract(tool, archive, out):
        def step():
            fresh(out)
            os.makedirs(out)
            start = time.perf_counter()
            if tool == "unzip":
                subprocess.run(["unzip", "-q", "-o", archive, "-d", out], check=True)
            else:
                subprocess.run([pkunzip, "-o", archive, out], env=env, check=True, stdout=subprocess.DEVNULL)
            return time.perf_counter() - start
        return step

    def best_inner(step):
        return min(step() for _ in range(ROUNDS))

    t_unzip = best_inner(extract("unzip", os.path.join(run, "z.zip"), os.path.join(run, "u1")))
    t_pkunzip = best_inner(extract("pkunzip", os.path.join(run, "P.ZIP"), os.path.join(run, "U2")))
    rows.append(("extract 500 files (pkunzip -o / unzip -q -o)", t_unzip, t_pkunzip, t_pkunzip / t_unzip, "<= 1.0"))

    # Many small members: the cost per member (names, system calls) shows.
    # Short runs on a shared machine drift: the two take turns, and the
    # figures are medians (the ratio the median of each pair's).
    small = os.path.join(work, "small")
    make_small_files(small)
    small_zip = os.path.join(run, "small.zip")
    subprocess.run(["zip", "-q", "-j", small_zip] + [os.path.join(small, n) for n in sorted(os.listdir(small))
                                                       if n.endswith(".txt")], check=True)
    theirs, ours = extract("unzip", small_zip, os.path.join(run, "s1")), extract("pkunzip", small_zip, os.path.join(run, "S2"))
    pairs = [(theirs(), ours()) for _ in range(SMALL_ROUNDS)]
    rows.append(("extract %d small files (pkunzip -o / unzip -q -o)" % SMALL_FILES,
                 statistics.median(t for t, _ in pairs), statistics.median(o for _, o in pairs),
                 statistics.median(o / t for t, o in pairs), "<= 1.0"))

    one = os.path.join(run, "ONE.TXT")
    with open(one, "w") as f:
        f.write("one more file\n" * 100)

    # The disk is left clean before each timed add: zip ends with its whole
    # new archive still to be written back, and pkzip's sync before its
    # rename would otherwise wait for that too (and for the copy made here).
    def add_one(tool):
        def step():
            if tool == "zip":
                shutil.copy(os.path.join(run, "z.zip"), os.path.join(run, "big.zip"))
                os.sync()
                start = time.perf_counter()
                subprocess.run(["zip", "-q", "-j", os.path.join(run, "big.zip"), one], check=True)
            else:
                shutil.copy(os.path.join(run, "P.ZIP"), os.path.join(run, "BIG.ZIP"))
                os.sync()
                start = time.perf_counter()
                subprocess.run([pkzip, "-a", os.path.join(run, "BIG.ZIP"), one], env=env, check=True,
                               stdout=subprocess.DEVNULL)
            return time.perf_counter() - start
        return step

    t_zip, t_pk = best_inner(add_one("zip")), best_inner(add_one("pkzip"))
    rows.append(("add 1 file to a %d MB archive (pkzip -a / zip)" % (psize // 1000000), t_zip, t_pk, t_pk / t_zip,
                 "<= 1.2"))

    extra = os.path.join(work, "more")
    make_small_and_large(extra)
    for kind, goal in (("small", "<= 1.2"), ("large", None)):
        folder = os.path.join(extra, kind)
        paths = [os.path.join(folder, n) for n in sorted(os.listdir(folder))]
        with open(os.path.join(run, "LIST2"), "w") as f:
            f.write("".join(p + "\r\n" for p in paths))

        def zip_step(paths=paths):
            fresh(os.path.join(run, "z2.zip"))
            subprocess.run(["zip", "-q", "-j", os.path.join(run, "z2.zip")] + paths, check=True)

        def pkzip_step():
            fresh(os.path.join(run, "P2.ZIP"))
            subprocess.run([pkzip, "-a", os.path.join(run, "P2.ZIP"), "@" + os.path.join(run, "LIST2")], env=env,
                           check=True, stdout=subprocess.DEVNULL)

        t_zip, t_pk = best_of(zip_step), best_of(pkzip_step)
        if kind == "small":
            rows.append(("add 3,000 small files by host path (pkzip / zip)", t_zip, t_pk, t_pk / t_zip, goal))
        else:
            limit = deflate_limit(paths)
            rows.append(("add 3 x 48 MB + 200 small (pkzip / deflate limit)", limit, t_pk, t_pk / limit, "<= 1.5"))
            measured = deflate_all_cores(paths)
            rows.append(("  the same / zlib on all cores, measured now", measured, t_pk, t_pk / measured, "-"))
            rows.append(("add 3 x 48 MB + 200 small (pkzip / zip)", t_zip, t_pk, t_pk / t_zip, "-"))
            large_sizes = (os.path.getsize(os.path.join(run, "z2.zip")), os.path.getsize(os.path.join(run, "P2.ZIP")))

    print("archivers bench: %d files, %.1f MB, %d cores, best of %d (small files: medians of %d, in turn)" % (
        len(names), total / 1e6, os.cpu_count(), ROUNDS, SMALL_ROUNDS))
    print("%-50s %9s %9s %7s %7s" % ("", "Info-ZIP", "ours", "ratio", "goal"))
    for what, theirs, ours, ratio, goal in rows:
        print("%-50s %8.3fs %8.3fs %7.2f %7s" % (what, theirs, ours, ratio, goal))
    print("%-50s %8.1fM %8.1fM %7.3f %7s" % ("archive size (P.ZIP / z.zip)", zsize / 1e6, psize / 1e6,
                                             psize / zsize, "<= 1.01"))
    print("%-50s %8.1fM %8.1fM %7.3f %7s" % ("archive size, 3 x 48 MB (P2.ZIP / z2.zip)", large_sizes[0] / 1e6,
                                             large_sizes[1] / 1e6, large_sizes[1] / large_sizes[0], "<= 1.005"))
    fresh(run)
    return 0


if __name__ == "__main__":
    sys.exit(main())
