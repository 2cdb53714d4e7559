#!/usr/bin/env python3
"""Single-change mutants of the files a change touches, each built and tested.

Every mutant changes one place of one file: a comparison turned (== and !=, < and >=, ...),
a boundary moved (< and <=), a condition negated, && and || swapped, true and false swapped,
a number changed by one, or a statement line dropped. Each is built; a mutant that does not
build, or whose file the build does not compile, is not counted. The tests then run in a
private mount namespace with a throw-away /dev, so that a mutant of the save path can never
replace the machine's /dev/null. A mutant the tests do not fail is a survivor, listed with its
diff; the kill rate counts the others.

Usage (as root, from the source tree, after `cmake --build --preset default`):
  tools/mutate.py [--since REF | FILE...] [--build build/default] [--tests 'ctest ...']
                  [--max N] [--seed S]
"""

import argparse
import difflib
import json
import os
import random
import re
import shlex
import subprocess
import sys
import tempfile

OPERATORS = [
    (r"==", "!="), (r"!=", "=="),
    (r"<=", "<"), (r">=", ">"),
    (r"(?<![<>\-])<(?![<=])", "<="), (r"(?<![<>\-])>(?![>=])", ">="),
    (r"&&", "||"), (r"\|\|", "&&"),
    (r"\btrue\b", "false"), (r"\bfalse\b", "true"),
]
NUMBER = re.compile(r"(?<![\w.])(\d+)(?![\w.'])")
IF_CONDITION = re.compile(r"\bif \((.*)\) \{$")
STATEMENT = re.compile(r"^\s+[A-Za-z_][\w:.<>\->]*\(.*\);$")

# The device nodes the tests use, and the links a system has beside them.
PRIVATE_DEV = r"""
set -e
mount -t tmpfs -o mode=755 none /dev
for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
  IFS=: read -r name major minor <<< "$node"
  mknod -m 666 /dev/$name c $major $minor
done
mkdir /dev/pts /dev/shm
mount -t devpts -o newinstance,ptmxmode=0666 devpts /dev/pts
ln -s pts/ptmx /dev/ptmx
ln -s /proc/self/fd /dev/fd
ln -s /proc/self/fd/0 /dev/stdin
ln -s /proc/self/fd/1 /dev/stdout
ln -s /proc/self/fd/2 /dev/stderr
mount -t tmpfs none /dev/shm
exec "$@"
"""


def code_part(line):
    """The line without a trailing // comment and with string and character literals blanked,
    so that no operator inside them is mutated."""
    line = re.sub(r'"(\\.|[^"\\])*"', lambda m: '"' + " " * (len(m.group(0)) - 2) + '"', line)
    line = re.sub(r"'(\\.|[^'\\])'", lambda m: "'" + " " * (len(m.group(0)) - 2) + "'", line)
    at = line.find("//")
    return line if at < 0 else line[:at]


def mutants_of(path):
    """(line index, new line, what) for every single change of the file."""
    lines = open(path, encoding="latin-1").read().split("\n")
    found = []
    for index, line in enumerate(lines):
        stripped = line.strip()
        if not stripped or stripped.startswith(("#", "//", "///", "*", "/*", "static_assert")):
            continue
        code = code_part(line)
        for pattern, replacement in OPERATORS:
            for match in re.finditer(pattern, code):
                new = line[:match.start()] + replacement + line[match.end():]
                found.append((index, new, f"{match.group(0)} -> {replacement}"))
        for match in NUMBER.finditer(code):
            number = int(match.group(1))
            new = line[:match.start()] + str(number + 1) + line[match.end():]
            found.append((index, new, f"{number} -> {number + 1}"))
        condition = IF_CONDITION.search(code)
        if condition:
            new = line[:condition.start(1)] + "!(" + condition.group(1) + ")" + line[condition.end(1):]
            found.append((index, new, "condition negated"))
        if STATEMENT.match(code) and not stripped.startswith("return"):
            found.append((index, re.match(r"^\s*", line).group(0) + ";", "statement dropped"))
    return lines, found


def changed_lines(since, path):
    """The indexes of the file's lines added or changed since the ref."""
    diff = run(["git", "diff", "-U0", since, "--", path]).stdout
    indexes = set()
    for start, count in re.findall(r"^@@ -\S+ \+(\d+)(?:,(\d+))? @@", diff, re.M):
        first = int(start) - 1
        indexes.update(range(first, first + (int(count) if count else 1)))
    return indexes


def compiled_files(build):
    with open(os.path.join(build, "compile_commands.json")) as f:
        return {os.path.realpath(entry["file"]) for entry in json.load(f)}


def run(command, **options):
    return subprocess.run(command, shell=isinstance(command, str), capture_output=True,
                          text=True, **options)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("files", nargs="*")
    parser.add_argument("--since", help="mutate the files changed since this git ref")
    parser.add_argument("--changed-lines", action="store_true",
                        help="with --since: only the lines added or changed since then")
    parser.add_argument("--build", default="build/default")
    # The first failing test is enough to count a mutant killed: a mutant that hangs every
    # save would otherwise wait out each test's timeout.
    parser.add_argument("--tests", default="ctest --test-dir build/default -j8 --timeout 120 "
                        "--stop-on-failure "
                        "-E '^(readme_commands|debian_package|install|crash_safety|root_directory)$'")
    parser.add_argument("--max", type=int, default=0, help="at most this many mutants, drawn")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    files = args.files
    if args.since:
        files += run(["git", "diff", "--name-only", args.since, "--", "*.cc"]).stdout.split()
    files = [f for f in files if f.endswith(".cc") and not f.endswith("_test.cc")
             and os.path.exists(f)]
    compiled = compiled_files(args.build)
    candidates = []
    for path in files:
        if os.path.realpath(path) not in compiled:
            print(f"{path}: not compiled in this build, left out")
            continue
        lines, found = mutants_of(path)
        if args.since and args.changed_lines:
            changed = changed_lines(args.since, path)
            found = [m for m in found if m[0] in changed]
        candidates += [(path, lines) + m for m in found]
    random.Random(args.seed).shuffle(candidates)
    if args.max:
        candidates = candidates[:args.max]

    with tempfile.NamedTemporaryFile("w", suffix=".sh", delete=False) as script:
        script.write(PRIVATE_DEV)
    private = ["unshare", "-m", "--propagation", "private", "bash", script.name]
    # The tests must pass as they stand, or every mutant would count as killed.
    baseline = run(private + shlex.split(args.tests))
    if baseline.returncode != 0:
        print("the tests fail without a mutant:\n" + baseline.stdout[-3000:])
        return 2
    killed, survivors, unbuilt = 0, [], 0
    for number, (path, lines, index, new, what) in enumerate(candidates, 1):
        original = "\n".join(lines)
        mutated = lines[:index] + [new] + lines[index + 1:]
        with open(path, "w", encoding="latin-1") as f:
            f.write("\n".join(mutated))
        try:
            if run(["cmake", "--build", args.build]).returncode != 0:
                unbuilt += 1
                continue
            tests = run(private + shlex.split(args.tests))
            where = f"{path}:{index + 1} ({what})"
            if tests.returncode != 0:
                killed += 1
                print(f"[{number}/{len(candidates)}] killed   {where}", flush=True)
            else:
                diff = "".join(difflib.unified_diff([lines[index] + "\n"], [new + "\n"],
                                                    f"a/{path}", f"b/{path}", lineterm="\n"))
                survivors.append((where, diff))
                print(f"[{number}/{len(candidates)}] SURVIVED {where}\n{diff}", flush=True)
        finally:
            with open(path, "w", encoding="latin-1") as f:
                f.write(original)
    run(["cmake", "--build", args.build])
    os.unlink(script.name)
    counted = killed + len(survivors)
    rate = 100.0 * killed / counted if counted else 0.0
    print(f"\n{counted} mutants built and tested ({unbuilt} did not build): {killed} killed, "
          f"{len(survivors)} survived, kill rate {rate:.1f}%")
    for where, diff in survivors:
        print(f"survivor {where}\n{diff}")
    return 0 if not survivors else 1


if __name__ == "__main__":
    sys.exit(main())
