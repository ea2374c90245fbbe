"""What the oracle tests share: random cases drawn from a seed, vok run on
each of them in parallel, its output, status and count held against a
model's, and a report of the inputs that differ.

An oracle gives its model (what vok must keep of an input), the cases worked
by hand that the model must read as they were worked, its generators, a
coverage check over the cases and, per input, the words to run and what they
must give. See escape_oracle.py and utf8_oracle.py.
"""
import concurrent.futures
import functools
import os
import random
import subprocess
import sys


def draw_cases(seed, hand_worked, generators):
    """The inputs worked by hand, then `count` inputs of each generator in
    turn, all drawn from one generator of random numbers seeded with seed."""
    rng = random.Random(seed)
    cases = [data for data, _ in hand_worked]
    for make, count in generators:
        cases += [make(rng) for _ in range(count)]
    return cases


def run(vok, word, data):
    done = subprocess.run([*vok, word], input=data, capture_output=True, timeout=60, check=False)
    return done.returncode, done.stdout, done.stderr


def output_problems(vok, word, data, status, want):
    """vok WORD (a word with i and o) must write want, say nothing and end with status."""
    rc, out, err = run(vok, word, data)
    if (rc, out, err) == (status, want, b""):
        return []
    return [f"{word}: status {rc} (want {status}), stderr {err!r}\n"
            f"  expected {want.hex(' ') or '(nothing)'}\n"
            f"  vok gave {out.hex(' ') or '(nothing)'}"]


def count_problems(vok, word, data, status, count):
    """vok WORD (a word with n and i) must print count alone and end with status."""
    rc, out, err = run(vok, word, data)
    if (rc, out, err) == (status, b"", f"{count}\n".encode()):
        return []
    return [f"{word}: status {rc} (want {status}), stdout {out!r}, stderr {err!r} (want {count!r})"]


def shown(data, limit=200):
    text = data[:limit].hex(" ") or "(empty)"
    return text + " ..." if len(data) > limit else text


def main(name, usage, model, model_name, hand_worked, cases, coverage, check, chunksize):
    """Runs the oracle on the command line's VOK_BINARY, started by the
    LAUNCHER words before it if any; returns the exit status.

    model(data) is what vok must keep, model_name what the model is called
    in a message; cases() gives the inputs; coverage(cases) gives the
    problems of the mix and a text of what it holds; check(vok, data) gives
    the differences on one input, as lines.
    """
    if len(sys.argv) < 2:
        sys.exit(usage)
    vok = sys.argv[1:]
    if not os.access(vok[-1], os.X_OK):
        sys.exit(f"{name}: {vok[-1]} is not an executable")

    for data, kept in hand_worked:
        if model(data) != kept:
            sys.exit(f"{name}: {model_name} keeps {model(data).hex(' ')} of {data.hex(' ')}, "
                     f"not {kept.hex(' ')}; the oracle cannot be trusted here")

    inputs = cases()
    problems, held = coverage(inputs)
    if problems:
        sys.exit(f"{name}: " + "; ".join(problems))

    # Processes, not threads: the threads' waits on their children contend for
    # the interpreter and come out slower than one loop.
    workers = int(os.environ.get("VOK_ORACLE_WORKERS", min(8, os.cpu_count() or 1)))
    with concurrent.futures.ProcessPoolExecutor(max_workers=workers) as pool:
        results = list(pool.map(functools.partial(check, vok), inputs, chunksize=chunksize))

    failures = [(i, data, found) for i, (data, found) in enumerate(zip(inputs, results)) if found]
    for i, data, found in failures[:10]:
        print(f"case {i}: input {shown(data)}")
        for line in found:
            print("  " + line)
    if failures:
        print(f"{name}: {len(failures)} of {len(inputs)} inputs differ")
        return 1
    print(f"{name}: {len(inputs)} inputs agree ({held})")
    return 0
