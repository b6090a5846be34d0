#!/usr/bin/env python3
"""Writes a tree of bench files: COUNT files of MIN..MAX bytes in folders of
at most 1000 files. Content alternates every 64 KiB (or per file, for small
files) between random bytes and text over a 16-letter alphabet, so zlib finds
both incompressible and compressible data. The seed makes it repeatable; two
seeds give two versions of the same file names."""

import argparse
import os
import random

PIECE = 64 << 10
ALPHABET = bytes.maketrans(bytes(range(256)), b"etaoinshrdlucmfw" * 16)


def content(rng, size, compressible_first):
    parts, done, compressible = [], 0, compressible_first
    while done < size:
        n = min(PIECE, size - done)
        piece = rng.randbytes(n)
        parts.append(piece.translate(ALPHABET) if compressible else piece)
        done += n
        compressible = not compressible
    return b"".join(parts)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, required=True)
    parser.add_argument("--min", type=int, required=True)
    parser.add_argument("--max", type=int, required=True)
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("out")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    for index in range(args.count):
        folder = os.path.join(args.out, "d%03d" % (index // 1000))
        if index % 1000 == 0:
            os.makedirs(folder, exist_ok=True)
        size = rng.randint(args.min, args.max)
        with open(os.path.join(folder, "f%06d.bin" % index), "wb") as f:
            f.write(content(rng, size, index % 2 == 0))


if __name__ == "__main__":
    main()
