"""The same text as data.out holds, made with numpy, in one of two ways.

  numpy_samples.py [SAMPLES]
      10 variables: per sample one multivariate_normal draw of 1000 cases and one savetxt into a
      file opened once per sample, fields "%6.3f" each followed by a blank, lines ending in
      CR LF. Prints the median microseconds per case over the samples (200 by default).

  numpy_samples.py per-line SAMPLES VARIABLES CASES
      A whole run as the program makes it: per sample the draw, every line appended with its own
      open and close, then the means, standard deviations and correlations, their block appended
      to stats.out with its own open and close, and the report text written to the standard
      output. Prints the wall and processor seconds of the samples' loop (the interpreter's
      start and numpy's import are left out).

  numpy_samples.py per-sample SAMPLES VARIABLES CASES
      The same run with every guarantee of the program and one locked write per sample: the
      sample's lines, then its block, each appended under flock and an open-file-description
      lock, the name looked up under the locks (another file under it is opened again), the last
      128 bytes read for a byte 26, which the text then goes over, one write, close.
"""
import fcntl
import struct
import os
import statistics
import sys
import tempfile
import time

import numpy

APPEND = os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_CLOEXEC


def correlation_matrix(variables):
    corr = numpy.full((variables, variables), 0.3)
    numpy.fill_diagonal(corr, 1.0)
    return corr


def per_sample(samples):
    variables, cases = 10, 1000
    corr = correlation_matrix(variables)
    generator = numpy.random.default_rng(1)
    path = os.path.join(tempfile.mkdtemp(), "data.out")
    times = []
    for _ in range(samples):
        start = time.perf_counter()
        scores = generator.multivariate_normal(numpy.zeros(variables), corr, size=cases)
        with open(path, "ab") as out:
            numpy.savetxt(out, scores, fmt="%6.3f", delimiter=" ", newline=" \r\n")
        times.append(time.perf_counter() - start)
        os.truncate(path, 0)
    os.remove(path)
    os.rmdir(os.path.dirname(path))
    print(f"{statistics.median(times) / cases * 1e6:.3f}")


def append(path, text):
    descriptor = os.open(path, APPEND, 0o666)
    try:
        os.write(descriptor, text)
    finally:
        os.close(descriptor)


def append_locked(path, text):
    """One write under both locks, to the file that the name leads to, over a trailing byte 26."""
    whole = struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
    while True:
        descriptor = os.open(path, os.O_RDWR | os.O_APPEND | os.O_CREAT | os.O_CLOEXEC, 0o666)
        fcntl.flock(descriptor, fcntl.LOCK_EX)
        fcntl.fcntl(descriptor, fcntl.F_OFD_SETLKW, whole)
        opened = os.fstat(descriptor)
        try:
            named = os.stat(path)
        except FileNotFoundError:
            named = None
        if named is not None and (named.st_ino, named.st_dev) == (opened.st_ino, opened.st_dev):
            break
        os.close(descriptor)
    try:
        size = opened.st_size
        start = max(0, size - 128)
        mark = os.pread(descriptor, size - start, start).find(b"\x1a") if size else -1
        if mark >= 0:
            fcntl.fcntl(descriptor, fcntl.F_SETFL, 0)
            os.pwrite(descriptor, text, start + mark)
        else:
            os.write(descriptor, text)
    finally:
        os.close(descriptor)


def report(sample, samples, cases, means, sds, r, block):
    variables = len(means)
    gap = "\r\n" if block else ""
    text = [f"Sample {sample}  of  {samples} \r\nSample Size =  {cases} \r\n", gap]
    text += [f"Mean X {i + 1}  = {means[i]:9.7f}\r\n" for i in range(variables)]
    text.append(gap)
    text += [f"Standard Deviation X {i + 1}  = {sds[i]:.7g} \r\n" for i in range(variables)]
    text.append(gap)
    for i in range(variables):
        text += [f"r X {i + 1} X {j + 1}  = {r[i, j]:9.7f}\r\n" for j in range(i + 1, variables)]
    if block:
        text.append("\r\n" + "*" * 55 + "\r\n\r\n")
    return "".join(text).encode()


def per_line(samples, variables, cases, locked_per_sample=False):
    import io

    corr = correlation_matrix(variables)
    generator = numpy.random.default_rng(1)
    fmt = "%10.7f" if variables <= 7 else "%6.3f"
    output = sys.stdout.buffer
    wall, processor = time.perf_counter(), time.process_time()
    for sample in range(1, samples + 1):
        scores = generator.multivariate_normal(numpy.zeros(variables), corr, size=cases)
        text = io.BytesIO()
        numpy.savetxt(text, scores, fmt=fmt, delimiter=" ", newline=" \r\n")
        if locked_per_sample:
            append_locked("data.out", text.getvalue())
        else:
            for line in text.getvalue().splitlines(keepends=True):
                append("data.out", line)
        means = scores.mean(axis=0)
        sds = scores.std(axis=0, ddof=1)
        r = numpy.corrcoef(scores, rowvar=False)
        block = report(sample, samples, cases, means, sds, r, True)
        (append_locked if locked_per_sample else append)("stats.out", block)
        output.write(report(sample, samples, cases, means, sds, r, False))
        output.flush()
    wall, processor = time.perf_counter() - wall, time.process_time() - processor
    print(f"{wall:.4f} {processor:.4f}", file=sys.stderr)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] in ("per-line", "per-sample"):
        per_line(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[1] == "per-sample")
    else:
        per_sample(int(sys.argv[1]) if len(sys.argv) > 1 else 200)
