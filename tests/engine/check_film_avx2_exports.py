#!/usr/bin/env python3
"""Fails when a vector build of the FiLM stack exports more than its entry.

FilmKernelsAvx2.cpp is compiled with -mavx2 -mfma inside the baseline engine
library. Any symbol it defines with external or weak linkage (a standard
library or Eigen template instance, say) could be picked by the linker for a
baseline caller, which would then stop with an illegal instruction on a
processor without AVX2. Only the entry function may be visible; the weak
reference to the C++ personality routine is data, not code, and allowed.
FilmKernelsAvx512.cpp is held to the same rule with its own entry.

Usage: check_film_avx2_exports.py NM LIBRARY
"""

import subprocess
import sys

BUILDS = {
    "FilmKernelsAvx2.cpp.o": "runFilmChunkAvx2(FilmChunk const&)",
    "FilmKernelsAvx512.cpp.o": "lanes_avx512::runFilmChunkAvx512(FilmChunk const&)",
}
ALLOWED_DATA = {"DW.ref.__gxx_personality_v0"}


def check(output, library, MEMBER, ENTRY):
    member = None
    found = False
    exported = []
    for line in output.splitlines():
        if line.endswith(".o:"):
            member = line[:-1]
            found = found or member == MEMBER
            continue
        if member != MEMBER or not line.strip():
            continue
        parts = line.split(None, 2)
        if len(parts) < 3:
            continue
        kind, name = parts[1], parts[2]
        # Lower-case kinds are local; u, v and w (and their capitals) are the weak and unique ones.
        if kind.isupper() or kind in ("u", "v", "w"):
            exported.append(name)

    if not found:
        print(f"{MEMBER} not found in {library}")
        return 1
    unexpected = [name for name in exported if name != ENTRY and name not in ALLOWED_DATA]
    failed = False
    if ENTRY not in exported:
        print(f"{ENTRY} is not exported by {MEMBER}")
        failed = True
    if unexpected:
        print(f"{MEMBER} exports symbols a baseline caller could bind to:")
        for name in sorted(unexpected):
            print("  " + name)
        failed = True
    return 1 if failed else 0


def main():
    nm, library = sys.argv[1], sys.argv[2]
    output = subprocess.run([nm, "-C", "--defined-only", library], check=True, capture_output=True,
                            text=True).stdout
    results = [check(output, library, member, entry) for member, entry in BUILDS.items()]
    return 1 if any(results) else 0


if __name__ == "__main__":
    sys.exit(main())
