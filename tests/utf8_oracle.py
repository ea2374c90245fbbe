#!/usr/bin/env python3
"""Holds vok's UTF-8 mask against Python's own UTF-8 decoder on random inputs.

What `vok /iow` writes must be what the decoder keeps with errors="ignore",
encoded again, less the control codes utf8_table cuts below 80. The exit
status must be 1 exactly when something was dropped, and `vok /niw` must
print the number of bytes dropped.

A cross build puts the emulator's words that start vok before its path.

usage: utf8_oracle.py [LAUNCHER...] VOK_BINARY
"""
import sys

import oracle_harness

SEED = 20260106

# The bytes below 80 that utf8_table cuts: 00-08, 0B, 0C, 0E-1F and 7F.
CONTROLS = bytes(range(0x00, 0x09)) + b"\x0b\x0c" + bytes(range(0x0E, 0x20)) + b"\x7f"


def expected(data):
    return data.decode("utf-8", "ignore").encode("utf-8").translate(None, CONTROLS)


# Worked by hand from the table of well-formed sequences: if the decoder ever
# resynchronised differently from the greedy rule, the oracle would be wrong.
# input, kept
HAND_WORKED = [
    (b"\xef\xbb\xbf\xe3\x81\x82\r\n", b"\xef\xbb\xbf\xe3\x81\x82\r\n"),
    (b"\xe3\x81A", b"A"),
    (b"\xe3\x81\xe3\x81\x82", b"\xe3\x81\x82"),
    (b"\xed\xa0\x80\xed\x9f\xbf", b"\xed\x9f\xbf"),
    (b"\xe0\x9f\xbf\xe0\xa0\x80", b"\xe0\xa0\x80"),
    (b"\xf0\x8f\xbf\xbf\xf0\x90\x80\x80", b"\xf0\x90\x80\x80"),
    (b"\xf4\x90\x80\x80\xf4\x8f\xbf\xbf", b"\xf4\x8f\xbf\xbf"),
    (b"\xc0\xaf\xc1\xbf\xc2\x80\xdf\xbf", b"\xc2\x80\xdf\xbf"),
    (b"\xf0\x9f\x98\xf0\x9f\x98\x80", b"\xf0\x9f\x98\x80"),
    (b"\x1b\x07\x7f\t\xf5\xff\x80", b"\t"),
    (b"\xe3\x81", b""),
]

# Bytes at the edges of the lead and second-byte ranges.
BOUNDS = [0xC1, 0xC2, 0xDF, 0xE0, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5,
          0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0]
LINE_AND_CONTROL = [0x0D, 0x0A, 0x1B, 0x09, 0x00, 0x07, 0x0B, 0x0C, 0x0E, 0x1F, 0x7F]


def biased_byte(rng):
    pick = rng.random()
    if pick < 0.25:
        return rng.randint(0xC2, 0xF4)
    if pick < 0.55:
        return rng.randint(0x80, 0xBF)
    if pick < 0.75:
        return rng.choice(BOUNDS)
    if pick < 0.85:
        return rng.choice(LINE_AND_CONTROL)
    if pick < 0.95:
        return rng.randint(0x20, 0x7E)
    return rng.choice([0xC0, 0xF5, 0xF8, 0xFE, 0xFF])


def biased_bytes(rng):
    return bytes(biased_byte(rng) for _ in range(rng.randint(0, 24)))


# Code points at the bounds of each length and around the surrogates.
EDGE_POINTS = [0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xFFF, 0x1000, 0xCFFF, 0xD000, 0xD7FF,
               0xE000, 0xFEFF, 0xFFFD, 0xFFFF, 0x10000, 0x3FFFF, 0x40000, 0xFFFFF,
               0x100000, 0x10FFFF]


def random_character(rng):
    if rng.random() < 0.4:
        point = rng.choice(EDGE_POINTS)
    else:
        low, high = rng.choice([(0x80, 0x7FF), (0x800, 0xD7FF), (0xE000, 0xFFFF), (0x10000, 0x10FFFF)])
        point = rng.randint(low, high)
    return chr(point).encode("utf-8")


def token(rng):
    """A well-formed character, one bent at a bound, cut short, or a lone byte."""
    kind = rng.random()
    char = random_character(rng)
    if kind < 0.35:
        return char
    if kind < 0.6:
        # A lead followed by a second byte at a bound, then continuation bytes.
        lead = rng.choice([0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4])
        second = rng.choice([0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0])
        rest = 1 if lead < 0xE0 else 2 if lead < 0xF0 else 3
        return bytes([lead, second] + [rng.randint(0x80, 0xBF) for _ in range(rest - 1)])
    if kind < 0.75 and len(char) > 1:
        return char[:rng.randint(1, len(char) - 1)]
    if kind < 0.85 and len(char) > 1:
        mutated = bytearray(char)
        mutated[rng.randrange(1, len(char))] = rng.choice(BOUNDS + LINE_AND_CONTROL)
        return bytes(mutated)
    return bytes([biased_byte(rng)])


def token_run(rng):
    return b"".join(token(rng) for _ in range(rng.randint(1, 8)))


SAMPLES = [
    "\ufeff日本語の文章です。「引用」とカタカナ、ひらがな。\r\n",
    "Café naïve Müller España Straße\n",
    "emoji\t\U0001F600 \U0001F680 fin\r\n",
    "最後の行、終わり。",
    "plain ASCII line, 42\n",
]
STRAYS = [b"\x80", b"\xbf", b"\xc0", b"\xc1", b"\xf5", b"\xff", b"\xe3\x81", b"\xed\xa0\x80",
          b"\xe0\x80\x80", b"\xf4\x90\x80\x80", b"\x1b", b"\x07", b"\x7f", b"\x00"]


def text_with_strays(rng):
    """Mostly valid text, with strays put in anywhere, even inside a character."""
    data = bytearray("".join(rng.choice(SAMPLES) for _ in range(rng.randint(1, 4))).encode("utf-8"))
    for _ in range(rng.randint(0, 3)):
        at = rng.randint(0, len(data))
        if rng.random() < 0.2 and data:
            del data[min(at, len(data) - 1)]
        else:
            data[at:at] = rng.choice(STRAYS)
    return bytes(data)


def inputs():
    return oracle_harness.draw_cases(SEED, HAND_WORKED,
                                     [(biased_bytes, 1500), (token_run, 1500), (text_with_strays, 500)])


def check(vok, data):
    """The differences between vok and the oracle on one input, as lines."""
    want = expected(data)
    dropped = len(data) - len(want)
    status = 1 if dropped else 0
    return (oracle_harness.output_problems(vok, "/iow", data, status, want)
            + oracle_harness.count_problems(vok, "/niw", data, status, dropped))


def coverage(cases):
    """Fails when the inputs miss what the test is about, so that a change to
    the generators cannot quietly leave it testing little."""
    kept = {2: 0, 3: 0, 4: 0}
    cut = 0
    for data in cases:
        want = expected(data)
        cut += want != data
        for char in want.decode("utf-8"):
            length = len(char.encode("utf-8"))
            if length in kept:
                kept[length] += 1
    firsts = {data[i:i + 2] for data in cases for i in range(len(data) - 1)}
    missing = [pair.hex() for pair in (b"\xe0\x9f", b"\xe0\xa0", b"\xed\x9f", b"\xed\xa0",
                                       b"\xf0\x8f", b"\xf0\x90", b"\xf4\x8f", b"\xf4\x90")
               if pair not in firsts]
    problems = []
    if min(kept.values()) < 100:
        problems.append(f"too few kept sequences by length: {kept}")
    if not 0.2 * len(cases) < cut < 0.95 * len(cases):
        problems.append(f"{cut} of {len(cases)} inputs lose bytes; the mix is off")
    if missing:
        problems.append("no input holds the pairs " + " ".join(missing))
    return problems, f"{cut} lose bytes; kept sequences by length {kept}"


def main():
    return oracle_harness.main("utf8_oracle", __doc__.strip().splitlines()[-1], expected, "the decoder", HAND_WORKED,
                               inputs, coverage, check, chunksize=64)


if __name__ == "__main__":
    sys.exit(main())
