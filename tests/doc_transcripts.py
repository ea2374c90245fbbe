#!/usr/bin/env python3
"""Replays the shell transcripts of a document and compares their output.

usage: doc_transcripts.py roff|md FILE

A transcript is an example block (.EX/.EE in a manual page, a ```console
fence in Markdown) whose lines starting with "$ " are commands, "> " lines
continue the command above, and every other line is what the command before
it prints (standard output and standard error together). All commands of a
file run in order in one bash session, so a later example may use the files
an earlier one made. Trailing blanks are ignored. The vok that runs is the
first one on PATH.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROFF_ESCAPES = [(r"\-", "-"), (r"\(aq", "'"), (r"\(dq", '"'), (r"\e", "\\")]


def roff_blocks(text):
    blocks = re.findall(r"^\.EX\n(.*?)^\.EE\n", text, re.M | re.S)
    for block in blocks:
        for escape, plain in ROFF_ESCAPES:
            block = block.replace(escape, plain)
        yield block


def markdown_blocks(text):
    """Yields the ```console fences, list-indented ones included, unindented."""
    for indent, block in re.findall(r"^( *)```console\n(.*?)^\1```\n", text, re.M | re.S):
        yield "\n".join(line[len(indent):] for line in block.splitlines())


def transcript_steps(blocks):
    """Returns [command, expected lines] for every "$ " command."""
    steps = []
    for block in blocks:
        in_transcript = False
        for line in block.splitlines():
            if line.startswith("$ "):
                steps.append([line[2:], []])
                in_transcript = True
            elif not in_transcript:
                continue
            elif line.startswith("> ") and not steps[-1][1]:
                steps[-1][0] += "\n" + line[2:]
            else:
                steps[-1][1].append(line)
    return steps


def trimmed(lines):
    lines = [line.rstrip() for line in lines]
    while lines and lines[-1] == "":
        lines.pop()
    return lines


def replay(steps, start_in_scratch):
    """Runs all steps in one shell and returns the output of each."""
    work = tempfile.mkdtemp(prefix="vok-doc-")
    # Each marker keeps $? as the command before it left it, for "echo $?".
    script = "".join(f'vok_status=$?; echo "@@step {i}"; (exit $vok_status)\n{command}\n'
                     for i, (command, _) in enumerate(steps))
    if start_in_scratch:
        script = f"cd {work!r} || exit 1\n" + script
    env = dict(os.environ, TMPDIR=work)
    try:
        result = subprocess.run(["bash", "-c", script], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    output = result.stdout.decode("utf-8", "replace")
    return re.split(r"^@@step \d+\n", output, flags=re.M)[1:]


def main():
    kind, path = sys.argv[1], sys.argv[2]
    with open(path, encoding="utf-8") as document:
        text = document.read()
    blocks = roff_blocks(text) if kind == "roff" else markdown_blocks(text)
    steps = transcript_steps(blocks)
    # The manual page's examples start in an empty folder; the README's tour
    # starts where the caller stands and makes its own scratch folder (under
    # TMPDIR, which is removed afterwards).
    outputs = replay(steps, start_in_scratch=(kind == "roff"))
    failures = 0
    if len(outputs) != len(steps):
        print(f"{path}: only {len(outputs)} of {len(steps)} commands ran")
        failures += 1
    for (command, expected), got in zip(steps, outputs):
        if trimmed(expected) != trimmed(got.splitlines()):
            failures += 1
            print(f"{path}: output differs for\n$ {command}\n--- shown\n" + "\n".join(trimmed(expected))
                  + "\n--- printed\n" + "\n".join(trimmed(got.splitlines())))
    print(f"{path}: {len(steps)} commands replayed, {failures} differ")
    return 1 if failures or not steps else 0


if __name__ == "__main__":
    sys.exit(main())
