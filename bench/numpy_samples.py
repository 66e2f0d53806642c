"""The same text as data.out holds for 10 variables, made with numpy: per sample one
multivariate_normal draw of 1000 cases and one savetxt into a file, fields "%6.3f" each followed
by a blank, lines ending in CR LF. Prints the median microseconds per case over the samples."""
import os
import statistics
import sys
import tempfile
import time

import numpy

samples = int(sys.argv[1]) if len(sys.argv) > 1 else 200
variables, cases = 10, 1000
corr = numpy.full((variables, variables), 0.3)
numpy.fill_diagonal(corr, 1.0)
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
