#!/usr/bin/env python3
"""Fails when AVX-512 code could run outside the engine's AVX-512 build.

For every library or program given: disassembles it and finds each function
that holds an AVX-512 instruction (a zmm register, an opmask register or
opmask instruction, a register beyond 15, an embedded broadcast or rounding);
each must belong to the AVX-512 build, whose every name lies in the
lanes_avx512 namespace. For a static library it also lists the symbols that
the AVX-512 object exports: anything there outside that namespace (a
standard-library template, say) could be picked by the linker for a baseline
caller. The first file must contain AVX-512 code, so that a broken pattern
cannot pass silently.

Usage: check_avx512_confinement.py OBJDUMP NM FILE...
"""

import re
import subprocess
import sys

AVX512_OPERAND = re.compile(
    r"%zmm\d+|%[xy]mm(?:1[6-9]|2\d|3[01])\b|%k[0-7]\b|\{1to\d+\}|\{r[nduz]-sae\}|\{sae\}")
AVX512_MNEMONIC = re.compile(r"^\s*(?:k(?:mov|and|andn|or|xor|xnor|not|ortest|test|shift[lr]|unpck|add)[bwdq]?)\b")
ALLOWED = "lanes_avx512"
AVX512_OBJECT = "ModelEngineAvx512.cpp.o"


def disassembly_violations(objdump, path):
    output = subprocess.run([objdump, "-d", "-C", "-w", "--no-show-raw-insn", path],
                            check=True, capture_output=True, text=True).stdout
    function = None
    found_allowed = False
    violations = set()
    for line in output.splitlines():
        header = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if header:
            function = header.group(1)
            continue
        if "\t" not in line:
            continue
        instruction = line.split("\t", 1)[1]
        if AVX512_OPERAND.search(instruction) or AVX512_MNEMONIC.match(instruction):
            if function is not None and ALLOWED in function:
                found_allowed = True
            else:
                violations.add(str(function))
    return found_allowed, violations


def exported_violations(nm, path):
    if not path.endswith(".a"):
        return set()
    output = subprocess.run([nm, "-C", "--defined-only", path], check=True, capture_output=True,
                            text=True).stdout
    member = None
    violations = set()
    for line in output.splitlines():
        if line.endswith(".o:"):
            member = line[:-1]
            continue
        parts = line.split(" ", 2)
        if member != AVX512_OBJECT or len(parts) < 3:
            continue
        kind, name = parts[1], parts[2]
        if kind.islower() or kind in ("V",) and name.startswith("DW.ref."):
            continue  # local symbols, and the personality reference every C++ object has
        if ALLOWED in name or name == "model_engine_shared::avx512BuildEntries":
            continue
        if name.startswith("__odr_asan"):
            continue  # AddressSanitizer's one-byte marker of a global: data, never code
        violations.add(name)
    return violations


def main():
    objdump, nm, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    failed = False
    for index, path in enumerate(files):
        found, violations = disassembly_violations(objdump, path)
        violations |= exported_violations(nm, path)
        if index == 0 and not found:
            print(f"{path}: no AVX-512 code found in {ALLOWED}; the check itself is broken")
            failed = True
        for name in sorted(violations):
            print(f"{path}: AVX-512 code or export outside the AVX-512 build: {name}")
            failed = True
        if not violations:
            print(f"{path}: AVX-512 code confined to the AVX-512 build")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
