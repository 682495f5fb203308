#!/usr/bin/env python3
"""pkzip and pkunzip beside Info-ZIP's zip and unzip, on the same files.

Usage: bench/archivers_bench.py BIN_DIR [WORK_DIR]

Makes 500 files of about 193 MB of mixed data, 3,000 small files, three
48 MB files with 200 small ones, 300 mixed files of 97 MB, a 1 GiB text file
and 65,000 one-line files once (kept in WORK_DIR, default
/tmp/tulvex-archivers-bench, and reused by later runs), then times each
tool side by side and prints the measured figures and their ratios beside
the goals: speed, peak memory, and the peers where they are installed
(bsdtar, pigz, ISA-L's igzip; each one missing is named and skipped). The large files are also measured against the deflate limit:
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


def make_files(folder, count=FILES, total=TOTAL, seed=1993):
    """`count` files of `total` bytes: text, log lines, random bytes, sparse
    binary; sizes vary."""
    marker = os.path.join(folder, ".complete")
    if os.path.exists(marker):
        return
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(4000)]
    weights = [rng.random() for _ in range(count)]
    scale = total / sum(weights)
    for i in range(count):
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


GIB = 1 << 30
MANY = 65000


def make_gib(folder, large):
    """One 1 GiB text file: the three 48 MB files over and over, one byte in
    4,093 changed each time round, so that no stretch repeats exactly."""
    path = os.path.join(folder, "BIG.LOG")
    marker = os.path.join(folder, ".complete")
    if os.path.exists(marker):
        return path
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    rng = random.Random(1 << 30)
    blocks = [open(os.path.join(large, "big%d.log" % i), "rb").read() for i in range(3)]
    written = 0
    with open(path, "wb") as f:
        while written < GIB:
            b = bytearray(blocks[written // len(blocks[0]) % 3])
            for at in range(rng.randrange(4093), len(b), 4093):
                b[at] = rng.randint(97, 122)
            b = b[:GIB - written]
            f.write(b)
            written += len(b)
    open(marker, "w").close()
    return path


def make_many(folder):
    """65,000 files of a line each, named 00000.TXT on."""
    marker = os.path.join(folder, ".complete")
    if os.path.exists(marker):
        return
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for i in range(MANY):
        with open(os.path.join(folder, "%05d.TXT" % i), "wb") as f:
            f.write(b"member %d\n" % i)
    open(marker, "w").close()


GNU_TIME = "/usr/bin/time"


def peak_mb(args, cwd, env=None):
    """The peak resident memory of one run, in MB, as GNU time reports it.
    (A child started from this script would count the script's own memory:
    the kernel keeps the peak a process had before its exec.)"""
    report = os.path.join(cwd, "peak.txt")
    subprocess.run([GNU_TIME, "-f", "%M", "-o", report] + args, cwd=cwd, env=env, check=True,
                   stdout=subprocess.DEVNULL)
    with open(report) as f:
        kilobytes = int(f.read().split()[-1])
    os.remove(report)
    return kilobytes / 1024


def in_turn(steps, rounds=SMALL_ROUNDS):
    """Runs the steps (name -> callable giving its seconds) in turn; the
    median of each."""
    times = {name: [] for name in steps}
    for _ in range(rounds):
        for name, step in steps.items():
            times[name].append(step())
    return {name: statistics.median(t) for name, t in times.items()}


def zlib_read_inflate(archive):
    """zlib on one core: the members' raw deflate data read from the archive
    and inflated, as a program that only reads and inflates would."""
    import zipfile
    import zlib
    with zipfile.ZipFile(archive) as z:
        infos = [i for i in z.infolist() if i.compress_type == zipfile.ZIP_DEFLATED]
    best = None
    for _ in range(ROUNDS):
        start = time.perf_counter()
        with open(archive, "rb") as f:
            for info in infos:
                f.seek(info.header_offset + 26)
                skip = int.from_bytes(f.read(2), "little") + int.from_bytes(f.read(2), "little")
                f.seek(skip, 1)
                d = zlib.decompressobj(-15)
                left = info.compress_size
                while left > 0:
                    chunk = f.read(min(left, 1 << 20))
                    left -= len(chunk)
                    d.decompress(chunk)
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best


def goal_rows(pkzip, pkunzip, work, env, run, files, names, large):
    """The figures that are not yet where they should be, each ratio beside
    its goal, with the peers where they are installed (a word where not)."""
    rows, notes = [], []
    bsdtar, pigz, igzip = shutil.which("bsdtar"), shutil.which("pigz"), shutil.which("igzip")
    memory = os.access(GNU_TIME, os.X_OK)
    for tool, package in ((bsdtar, "bsdtar (libarchive-tools)"), (pigz, "pigz"), (igzip, "igzip (isal)"),
                          (memory, "GNU time (time), which measures the peak memory,")):
        if not tool:
            notes.append("%s is not installed: its rows are left out" % package)

    def extract(tool, archive, out):
        def step():
            fresh(out)
            os.makedirs(out)
            args = {"unzip": ["unzip", "-q", "-o", archive, "-d", out],
                    "bsdtar": ["bsdtar", "-xf", archive, "-C", out],
                    "pkunzip": [pkunzip, "-o", archive, out]}[tool]
            start = time.perf_counter()
            subprocess.run(args, env=env, check=True, stdout=subprocess.DEVNULL)
            return time.perf_counter() - start
        return step

    def extract_rows(what, archive, goals, rounds):
        steps = {"unzip": extract("unzip", archive, os.path.join(run, "x1")),
                 "pkunzip": extract("pkunzip", archive, os.path.join(run, "X2"))}
        if bsdtar:
            steps["bsdtar"] = extract("bsdtar", archive, os.path.join(run, "x3"))
        t = in_turn(steps, rounds)
        for peer in ("unzip", "bsdtar"):
            if peer in t:
                rows.append((what, peer, t[peer], t["pkunzip"], "s", goals.get(peer, "-")))
        fresh(os.path.join(run, "x1"))
        fresh(os.path.join(run, "X2"))
        fresh(os.path.join(run, "x3"))
        return t["pkunzip"]

    # pkunzip -o of 300 mixed files, 97 MB.
    mixed = os.path.join(work, "mixed300")
    make_files(mixed, 300, 97 * 1000 * 1000, 300)
    mixed_zip = os.path.join(run, "mixed300.zip")
    subprocess.run(["zip", "-q", "-j", mixed_zip] + [os.path.join(mixed, n) for n in sorted(os.listdir(mixed))
                                                       if n.endswith(".dat")], check=True)
    extract_rows("pkunzip -o, 300 mixed files (97 MB)", mixed_zip, {"unzip": "<= 0.25", "bsdtar": "<= 0.5"}, ROUNDS)

    # pkunzip -o of three 48 MB members and 200 small.
    large_zip = os.path.join(run, "large.zip")
    subprocess.run(["zip", "-q", "-j", large_zip] + [os.path.join(large, n) for n in sorted(os.listdir(large))],
                   check=True)
    ours = extract_rows("pkunzip -o, 3 x 48 MB + 200 small", large_zip, {"bsdtar": "<= 0.6"}, ROUNDS)
    limit = zlib_read_inflate(large_zip)
    rows.append(("pkunzip -o, 3 x 48 MB + 200 small", "zlib read+inflate, one core", limit, ours, "s", "-"))

    if pigz:
        paths = [os.path.join(large, n) for n in sorted(os.listdir(large))]
        with open(os.path.join(run, "LIST3"), "w") as f:
            f.write("".join(p + "\r\n" for p in paths))

        def pkzip_large():
            fresh(os.path.join(run, "P3.ZIP"))
            start = time.perf_counter()
            subprocess.run([pkzip, "-a", os.path.join(run, "P3.ZIP"), "@" + os.path.join(run, "LIST3")], env=env,
                           check=True, stdout=subprocess.DEVNULL)
            return time.perf_counter() - start

        def pigz_large():
            start = time.perf_counter()
            for path in paths:
                subprocess.run([pigz, "-6", "-c", path], check=True, stdout=subprocess.DEVNULL)
            return time.perf_counter() - start
        t = in_turn({"pigz": pigz_large, "pkzip": pkzip_large}, ROUNDS)
        rows.append(("pkzip -a, 3 x 48 MB + 200 small", "pigz -6, all cores", t["pigz"], t["pkzip"], "s", "-"))
        fresh(os.path.join(run, "P3.ZIP"))

    # One 1 GiB deflated member: pkunzip, pkzip's memory, the inflate peers.
    gib = make_gib(os.path.join(work, "gib"), large)
    gib_zip = os.path.join(run, "GIB.ZIP")
    fresh(gib_zip)
    if memory:
        ours_mb = peak_mb([pkzip, "-a", gib_zip, gib], run, env)
    else:
        subprocess.run([pkzip, "-a", gib_zip, gib], cwd=run, env=env, check=True, stdout=subprocess.DEVNULL)
    # Three turns: one alone lands on the writeback of the gibibyte the
    # program before it wrote.
    ours = extract_rows("pkunzip -o, one 1 GiB deflated member", gib_zip, {"bsdtar": "<= 0.6"}, ROUNDS)
    rows.append(("pkunzip -o, one 1 GiB deflated member", "zlib read+inflate, one core", zlib_read_inflate(gib_zip),
                 ours, "s", "-"))
    gz = os.path.join(run, "gib.gz")
    if pigz or igzip:
        with open(gz, "wb") as out:
            subprocess.run([pigz or "gzip", "-6", "-c", gib], check=True, stdout=out)
    for tool, label in ((pigz, "pigz -d"), (igzip, "igzip -d")):
        if tool:
            rows.append(("pkunzip -o, one 1 GiB deflated member", label, best_of_run([tool, "-d", "-c", gz], run),
                         ours, "s", "-"))
    fresh(gz)
    if memory:
        zip_mb = peak_mb(["zip", "-q", "-j", os.path.join(run, "gib.zip"), gib], run)
        fresh(os.path.join(run, "gib.zip"))
        rows.append(("pkzip -a memory, 1 GiB", "zip", zip_mb, ours_mb, "MB", "<= 24 MB"))
    if memory and shutil.which("7z"):
        rows.append(("pkzip -a memory, 1 GiB", "7z a -tzip", peak_mb(["7z", "a", "-tzip", "-bd", "-bso0",
                     os.path.join(run, "gib7.zip"), gib], run), ours_mb, "MB", "<= 24 MB"))
        fresh(os.path.join(run, "gib7.zip"))
    fresh(gib_zip)

    # One change to an archive, at the cost of its syncs: a copy of the
    # archive, the disk synced, then one timed run on it.
    def changed(args, source, copy, sync_after=False):
        def step():
            shutil.copy(source, copy)
            os.sync()
            start = time.perf_counter()
            subprocess.run(args, env=env, check=True, stdout=subprocess.DEVNULL)
            if sync_after:
                subprocess.run(["sync", copy], check=True)
            return time.perf_counter() - start
        return step

    one = os.path.join(run, "ONE.TXT")
    with open(one, "w") as f:
        f.write("one more file\n" * 100)
    z499 = os.path.join(run, "z499.zip")
    subprocess.run(["zip", "-q", "-j", z499] + [os.path.join(files, n) for n in names[:499]], check=True)
    a, b = os.path.join(run, "a.zip"), os.path.join(run, "B.ZIP")
    t = in_turn({"zip": changed(["zip", "-q", "-j", a, one], z499, a),
                 "zip && sync": changed(["zip", "-q", "-j", a, one], z499, a, True),
                 "pkzip": changed([pkzip, "-a", b, one], z499, b)})
    for peer in ("zip && sync", "zip"):
        rows.append(("pkzip -a of 1 small file, 499 members", peer, t[peer], t["pkzip"], "s",
                     "<= 1.0" if peer != "zip" else "-"))

    onemb = os.path.join(run, "onemb.zip")
    subprocess.run(["zip", "-q", "-j", onemb] + [os.path.join(large, "s%03d.txt" % i) for i in range(200)], check=True)
    t = in_turn({"zip": changed(["zip", "-q", "-d", a, "s100.txt"], onemb, a),
                 "zip && sync": changed(["zip", "-q", "-d", a, "s100.txt"], onemb, a, True),
                 "pkzip": changed([pkzip, "-d", b, "S100.TXT"], onemb, b)})
    what = "pkzip -d of 1 member, %.1f MB archive" % (os.path.getsize(onemb) / 1e6)
    for peer in ("zip && sync", "zip"):
        rows.append((what, peer, t[peer], t["pkzip"], "s", "<= 1.0" if peer != "zip" else "-"))

    many = os.path.join(work, "many")
    make_many(many)
    many_zip = os.path.join(run, "many.zip")
    subprocess.run(["zip", "-q", "-r", many_zip, "."], cwd=many, check=True)
    t = in_turn({"zip": changed(["zip", "-q", "-d", a, "12345.TXT"], many_zip, a),
                 "pkzip": changed([pkzip, "-d", b, "12345.TXT"], many_zip, b)}, ROUNDS * 3)
    rows.append(("pkzip -d of 1 member, 65,000 members", "zip", t["zip"], t["pkzip"], "s", "<= 0.8"))
    out = os.path.join(run, "M")
    if memory:
        fresh(out)
        os.makedirs(out)
        ours_mb = peak_mb([pkunzip, "-o", many_zip, out], run, env)
        fresh(out)
        os.makedirs(out)
        rows.append(("pkunzip memory, 65,000 members", "unzip",
                     peak_mb(["unzip", "-q", "-o", many_zip, "-d", out], run), ours_mb, "MB", "<= 16 MB"))
        fresh(out)
    for path in (mixed_zip, large_zip, z499, onemb, many_zip, a, b, one):
        fresh(path)

    print()
    print("archivers bench: the goals, side by side (medians of turns; best of %d for a single stream)" % ROUNDS)
    print("%-42s %-28s %9s %9s %7s %9s" % ("", "peer", "peer", "ours", "ratio", "goal"))
    for what, peer, theirs, ours, unit, goal in rows:
        form = "%8.3fs" if unit == "s" else "%7.1fMB"
        print("%-42s %-28s %s %s %7.2f %9s" % (what, peer, form % theirs, form % ours, ours / theirs, goal))
    print("  terminal bytes (a menu highlight move, a tag-list move over 12-character names: goal <= 64 B each)"
          " are measured by terminal_bench")
    for note in notes:
        print("  " + note)


def best_of_run(args, cwd):
    best = None
    for _ in range(ROUNDS):
        start = time.perf_counter()
        subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best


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
    goal_rows(pkzip, pkunzip, work, env, run, files, names, os.path.join(extra, "large"))
    fresh(run)
    return 0


if __name__ == "__main__":
    sys.exit(main())
