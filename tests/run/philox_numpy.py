"""Philox4x64-10 words from numpy's own implementation, for kestrune-run's stream layout.

Each argument KEY:STREAM:FIRST:COUNT asks for draws FIRST .. FIRST + COUNT - 1 of stream STREAM
under key KEY, where draw d is word d mod 4 of the block at the counter {d / 4, STREAM, 0, 0}
under the key {KEY, 0}. Prints one line per draw: the word in hexadecimal and the numerator
1 | word >> 40 of the single it becomes, over 2^24.
"""
import sys

import numpy as np


def draws(key, stream, first, count):
    # numpy steps its 256-bit counter before every block, so it is set one below the block wanted.
    block = first // 4 + (stream << 64)
    philox = np.random.Philox(key=key, counter=(block - 1) % (1 << 256))
    words = philox.random_raw(first % 4 + count)[first % 4:]
    return [int(w) for w in words]


for argument in sys.argv[1:]:
    key, stream, first, count = (int(part) for part in argument.split(":"))
    for word in draws(key, stream, first, count):
        print(f"{word:016x} {1 | word >> 40}")
