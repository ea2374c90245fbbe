#!/usr/bin/env python3
"""Holds vok's e against a stripper written here with Python's re, on random logs.

What `vok /eio` writes must be the input with every match of SEQUENCE taken
out; `vok /edio` must also turn each CR/LF the stripped text holds into LF.
The exit status must be 1 exactly when an ESC was in the input, and
`vok /nie` must print the number of bytes taken out.

A cross build puts the emulator's words that start vok before its path.

usage: escape_oracle.py [LAUNCHER...] VOK_BINARY
"""
import re
import sys

import oracle_harness

SEED = 20261221

# ECMA-48 as e reads it, from an ESC: a CSI; a control string up to BEL or
# ESC \, ended before a CR, an LF, a CAN, a SUB or another ESC; any other
# sequence. NUL and DEL may stand anywhere before the final byte of a
# sequence that is not a string. Each may be broken off, so everything after
# the ESC is optional; the branches are tried in order, so the CSI and
# string introducers never count as the final byte of the third.
SEQUENCE = re.compile(rb"""
    \x1b [\x00\x7f]* (?:
        \[ [\x30-\x3f\x00\x7f]* [\x20-\x2f\x00\x7f]* [\x40-\x7e]?
      | [\]PX^_] [^\x07\x1b\r\n\x18\x1a]* (?: \x07 | \x1b\\ )?
      | [\x20-\x2f\x00\x7f]* [\x30-\x7e]?
    )""", re.X | re.S)


def stripped(data):
    return SEQUENCE.sub(b"", data)


# Worked by hand from the rules: if the pattern ever read a case otherwise,
# the oracle would be wrong.
# input, kept
HAND_WORKED = [
    (b"a\x1b[1;31mred\x1b[0m b", b"ared b"),
    (b"\x1b[?25l\x1b[@\x1b[~\x1b[1 q", b""),
    (b"\x1b[ 1m", b"1m"),
    (b"\x1b[3\nx", b"\nx"),
    (b"\x1b]0;title\x07x\x1b]8;;u\x1b\\y", b"xy"),
    (b"\x1b]lost\r\nz", b"\r\nz"),
    (b"\x1b]t\x1b[1mb", b"b"),
    (b"\x1b(B\x1b=\x1b7\x1b\x80", b"\x80"),
    (b"\x1bPdcs\x1b\\\x1bX\x07\x1b^\x07\x1b_\x07!", b"!"),
    (b"end\x1b[1", b"end"),
    (b"\x1b\x1b", b""),
    (b"\x1b\x00[1\x7f;31mred\x1b[ \x00q", b"red"),
    (b"\x1b(\x7fB\x1b\x7f\x007.", b"."),
    (b"\x1b[m\x00\x1b7\x7f", b"\x00\x7f"),
    (b"\x1b[1\x00\x18m", b"\x18m"),
    (b"\x1b]0;ti\x18tle\x07x", b"\x18tle\x07x"),
    (b"\x1bPq\x1arest\x1b\\!", b"\x1arest!"),
]


def sgr(rng):
    return b"\x1b[" + b";".join(str(rng.choice([0, 1, 4, 7, 22, 31, 32, 33, 39, 90, 256])).encode()
                                for _ in range(rng.randint(0, 3))) + b"m"


def csi(rng):
    params = bytes(rng.randint(0x30, 0x3F) for _ in range(rng.randint(0, 4)))
    middle = bytes(rng.randint(0x20, 0x2F) for _ in range(rng.randint(0, 2)))
    return b"\x1b[" + params + middle + bytes([rng.randint(0x40, 0x7E)])


def control_string(rng):
    body = bytes(rng.choice([rng.randint(0x20, 0x7E), rng.randint(0x80, 0xFF), rng.randint(0x00, 0x1F)])
                 for _ in range(rng.randint(0, 16)))
    end = rng.choice([b"\x07", b"\x1b\\", b"\x07", b"\x1b\\", b"\r\n", b"\n", b""])
    return b"\x1b" + rng.choice(b"]PX^_").to_bytes(1, "big") + body + end


def other(rng):
    middle = bytes(rng.randint(0x20, 0x2F) for _ in range(rng.randint(0, 2)))
    return b"\x1b" + middle + bytes([rng.randint(0x30, 0x7E)])


def broken(rng):
    """A sequence cut off or broken by a byte outside its grammar."""
    whole = rng.choice([csi, control_string, other, sgr])(rng)
    head = whole[:rng.randint(1, max(1, len(whole) - 1))]
    return head + bytes([rng.choice([0x0A, 0x0D, 0x1B, 0x7F, 0x80, 0xFF, 0x00, 0x19, rng.randint(0, 255)])])


def with_fill(rng):
    """A CSI or another sequence with NULs and DELs put in before its final byte."""
    whole = bytearray(rng.choice([csi, other, sgr])(rng))
    for _ in range(rng.randint(1, 3)):
        whole[rng.randint(1, len(whole) - 1):][:0] = bytes([rng.choice([0x00, 0x7F])])
    return bytes(whole)


def cancelled(rng):
    """A sequence ended by a CAN or a SUB, the rest of it after that byte."""
    whole = rng.choice([control_string, control_string, csi, other])(rng)
    at = rng.randint(1, len(whole))
    return whole[:at] + rng.choice([b"\x18", b"\x1a"]) + whole[at:]


KINDS = [(sgr, 6), (csi, 3), (control_string, 2), (other, 2), (broken, 2), (with_fill, 2), (cancelled, 2)]


def sequence(rng):
    return rng.choices([k for k, _ in KINDS], weights=[w for _, w in KINDS])[0](rng)


WORDS = [b"request", b"done", b"INFO", b"WARN", b"ERROR", b"disk", b"\xe3\x81\x82", b"caf\xc3\xa9", b"42",
         b"\x82\xa0", b"user=root", b"\t", b"[x]", b"P", b"]", b"\\", b"~", b"@"]


def log_line(rng, number):
    parts = [b"2026-12-21 10:%02d:%02d" % (number // 60 % 60, number % 60)]
    for _ in range(rng.randint(1, 8)):
        if rng.random() < 0.45:
            parts.append(sequence(rng))
        parts.append(rng.choice(WORDS))
    line = b" ".join(parts)
    # a sequence between CR and LF leaves them side by side for d
    return line + rng.choice([b"\n", b"\r\n", b"\r\n", b"\r", b"", b"\r\x1b[0m\n", b"\x1b[K\r\n"])


def random_log(rng):
    return b"".join(log_line(rng, n) for n in range(rng.randint(1, 30)))


def random_bytes(rng):
    """Dense sequences and bytes at the bounds of the rules, little else."""
    alphabet = [0x1B, 0x5B, 0x5D, 0x50, 0x58, 0x5E, 0x5F, 0x5C, 0x07, 0x0D, 0x0A, 0x20, 0x2F, 0x30, 0x3F, 0x40,
                0x7E, 0x7F, 0x80, 0x41, 0x6D, 0x00, 0x18, 0x1A]
    return bytes(rng.choice(alphabet) for _ in range(rng.randint(0, 40)))


def long_log(rng):
    """Past the 16 KiB buffers, so sequences fall across their ends."""
    data = b""
    while len(data) < 40000:
        data += log_line(rng, len(data))
    return data


def inputs():
    return oracle_harness.draw_cases(SEED, HAND_WORKED, [(random_log, 800), (random_bytes, 1500), (long_log, 20)])


def check(vok, data):
    """The differences between vok and the oracle on one input, as lines."""
    want = stripped(data)
    status = 1 if b"\x1b" in data else 0
    return (oracle_harness.output_problems(vok, "/eio", data, status, want)
            + oracle_harness.output_problems(vok, "/edio", data, status, want.replace(b"\r\n", b"\n"))
            + oracle_harness.count_problems(vok, "/nie", data, status, len(data) - len(want)))


def coverage(cases):
    """Fails when the inputs miss what the test is about, so that a change to
    the generators cannot quietly leave it testing little."""
    kinds = {"CSI": 0, "string to BEL": 0, "string to ESC \\": 0, "string to a line end": 0,
             "string to a CAN or SUB": 0, "other": 0, "broken or cut off": 0, "with NUL or DEL inside": 0}
    for data in cases:
        for match in SEQUENCE.finditer(data):
            seq, after = match.group(), data[match.end():match.end() + 1]
            # NUL and DEL aside, the kind is that of the sequence without them
            rest = seq[1:].lstrip(b"\x00\x7f")
            if rest[:1] and rest[0] in b"]PX^_":
                seq = b"\x1b" + rest
            else:
                kinds["with NUL or DEL inside"] += len(seq.translate(None, b"\x00\x7f")) < len(seq)
                seq = seq.translate(None, b"\x00\x7f")
            if seq[1:2] == b"[":
                kinds["CSI" if 0x40 <= seq[-1] <= 0x7E and len(seq) > 2 else "broken or cut off"] += 1
            elif seq[1:2] and seq[1] in b"]PX^_":
                if seq.endswith(b"\x07"):
                    kinds["string to BEL"] += 1
                elif seq.endswith(b"\x1b\\"):
                    kinds["string to ESC \\"] += 1
                elif after in (b"\r", b"\n"):
                    kinds["string to a line end"] += 1
                elif after in (b"\x18", b"\x1a"):
                    kinds["string to a CAN or SUB"] += 1
                else:
                    kinds["broken or cut off"] += 1
            elif len(seq) > 1 and 0x30 <= seq[-1] <= 0x7E:
                kinds["other"] += 1
            else:
                kinds["broken or cut off"] += 1
    crlf_across = sum(b"\r\x1b" in data for data in cases)
    problems = [f"too few sequences of a kind: {kinds}"] if min(kinds.values()) < 100 else []
    if crlf_across < 50:
        problems.append(f"only {crlf_across} inputs hold a sequence right after a CR")
    return problems, f"sequences by kind {kinds}"


def main():
    return oracle_harness.main("escape_oracle", __doc__.strip().splitlines()[-1], stripped, "the pattern", HAND_WORKED,
                               inputs, coverage, check, chunksize=32)


if __name__ == "__main__":
    sys.exit(main())
