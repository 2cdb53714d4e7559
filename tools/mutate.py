#!/usr/bin/env python3
"""Single-change mutants of the lines a change touches, each built and tested.

Every mutant changes one place of one file: a comparison turned (== and !=, < and >=, ...),
a boundary moved (< and <=), a condition negated, && and || swapped, true and false swapped,
a number changed by one, or a statement line dropped. Mutants are drawn across those kinds in
turn, so that a table of numbers does not crowd out the logic.

The mutants are made in temporary worktrees beside the checkout (the change's uncommitted
edits applied there too), never in the checkout itself: a run that is ended, even by SIGHUP or
SIGKILL, leaves the developer's files as they were. Several trees build and test at once.
Each mutant is built; one that does not build is listed with its first compiler error, and one
whose file the build does not compile (the other system's) is left out. The tests run in a
private mount namespace with a throw-away /dev that also holds loop devices, so that a mutant
of the save path can never replace the machine's /dev/null and the crash and root-folder tests
run too. A failing run is tried once more, and only a mutant that fails it again is killed.

A survivor is listed with its diff, at its real line. Survivors known to change nothing any run
can observe are listed in tools/mutation_equivalents.txt with the reason: they are counted
apart, so a run shows only new survivors, and fails (status 1) on those alone.

Usage (as root, from the source tree):
  tools/mutate.py                                 # the lines changed since origin/main
                                                  # (without it, since HEAD)
  tools/mutate.py --since REF [--all-lines]       # the files (or lines) changed since REF
  tools/mutate.py FILE... [--max N] [--seed S] [--trees N]
"""

import argparse
import atexit
import difflib
import hashlib
import json
import os
import random
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor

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
EQUIVALENTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mutation_equivalents.txt")

# The device nodes the tests use, the links a system has beside them, and loop devices for the
# tests that mount an image.
PRIVATE_DEV = r"""
set -e
mount -t tmpfs -o mode=755 none /dev
for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0 loop-control:10:237; do
  IFS=: read -r name major minor <<< "$node"
  mknod -m 666 /dev/$name c $major $minor
done
for n in 0 1 2 3 4 5 6 7; do mknod -m 660 /dev/loop$n b 7 $n; done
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
    """(line index, new line, what, kind) for every single change of the file."""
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
                found.append((index, new, f"{match.group(0)} -> {replacement}", "operator"))
        for match in NUMBER.finditer(code):
            number = int(match.group(1))
            new = line[:match.start()] + str(number + 1) + line[match.end():]
            found.append((index, new, f"{number} -> {number + 1}", "number"))
        condition = IF_CONDITION.search(code)
        if condition:
            new = line[:condition.start(1)] + "!(" + condition.group(1) + ")" + line[condition.end(1):]
            found.append((index, new, "condition negated", "condition"))
        if STATEMENT.match(code) and not stripped.startswith("return"):
            found.append((index, re.match(r"^\s*", line).group(0) + ";", "statement dropped",
                          "statement"))
    return lines, found


def run(command, **options):
    return subprocess.run(command, shell=isinstance(command, str), capture_output=True,
                          text=True, **options)


def changed_lines(since, path):
    """The indexes of the file's lines added or changed since the ref (working tree included)."""
    diff = run(["git", "diff", "-U0", since, "--", path]).stdout
    indexes = set()
    for start, count in re.findall(r"^@@ -\S+ \+(\d+)(?:,(\d+))? @@", diff, re.M):
        first = int(start) - 1
        indexes.update(range(first, first + (int(count) if count else 1)))
    return indexes


def equivalence_key(path, original, what):
    text = f"{path}\t{original.strip()}\t{what}"
    return hashlib.sha1(text.encode("latin-1")).hexdigest()[:16]


def known_equivalents():
    """The survivors known to change nothing observable: key -> reason."""
    known = {}
    if not os.path.exists(EQUIVALENTS):
        return known
    for line in open(EQUIVALENTS, encoding="utf-8"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        key, _, reason = line.partition(" ")
        known[key] = reason.strip()
    return known


def first_error(output):
    for line in output.splitlines():
        if " error: " in line or line.startswith("error:"):
            return line.strip()
    return output.strip().splitlines()[-1] if output.strip() else "(no output)"


class Tree:
    """A worktree of the checkout as it stands, with a build of its own."""

    def __init__(self, root, number, preset):
        self.path = tempfile.mkdtemp(prefix=f"adconv-mutants-{number}-")
        os.rmdir(self.path)
        run(["git", "-C", root, "worktree", "add", "--detach", self.path, "HEAD"]).check_returncode()
        # The change's edits not yet committed, and its files git does not track yet.
        patch = run(["git", "-C", root, "diff", "--binary", "HEAD"]).stdout
        if patch:
            subprocess.run(["git", "-C", self.path, "apply", "--whitespace=nowarn"],
                           input=patch, text=True, check=True)
        for untracked in run(["git", "-C", root, "ls-files", "--others", "--exclude-standard"]
                             ).stdout.split():
            os.makedirs(os.path.dirname(os.path.join(self.path, untracked)) or ".", exist_ok=True)
            shutil.copy2(os.path.join(root, untracked), os.path.join(self.path, untracked))
        self.build = os.path.join(self.path, "build", preset)
        configured = run(["cmake", "--preset", preset], cwd=self.path)
        if configured.returncode != 0:
            raise RuntimeError("configure failed:\n" + configured.stdout[-2000:])

    def remove(self, root):
        run(["git", "-C", root, "worktree", "remove", "--force", self.path])
        shutil.rmtree(self.path, ignore_errors=True)


def draw_across_kinds(candidates, rng, most):
    """The candidates shuffled within each kind, then taken from each kind in turn."""
    by_kind = {}
    for candidate in candidates:
        by_kind.setdefault(candidate[-1], []).append(candidate)
    for group in by_kind.values():
        rng.shuffle(group)
    drawn = []
    groups = [by_kind[kind] for kind in sorted(by_kind)]
    while any(groups) and (not most or len(drawn) < most):
        for group in groups:
            if group and (not most or len(drawn) < most):
                drawn.append(group.pop())
    return drawn


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("files", nargs="*")
    parser.add_argument("--since", default=None,
                        help="the files changed since this git ref (default origin/main, where "
                             "no files are named)")
    parser.add_argument("--all-lines", action="store_true",
                        help="every line of those files, not only the lines changed")
    parser.add_argument("--changed-lines", action="store_true",
                        help="only the lines changed since --since (the default)")
    parser.add_argument("--preset", default="default")
    parser.add_argument("--tests", default="ctest --test-dir {build} -j8 --timeout 120 "
                        "--stop-on-failure -E '^(readme_commands|debian_package|install)$'")
    parser.add_argument("--max", type=int, default=0, help="at most this many mutants, drawn")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--trees", type=int, default=max(1, min(4, (os.cpu_count() or 2) // 4)))
    args = parser.parse_args()

    root = run(["git", "rev-parse", "--show-toplevel"]).stdout.strip()
    os.chdir(root)
    since = args.since
    if since is None and not args.files:
        # The branch the change goes to, where there is one; else the change not yet committed.
        has_origin = run(["git", "rev-parse", "--verify", "--quiet", "origin/main"]).returncode == 0
        since = "origin/main" if has_origin else "HEAD"
    files = list(args.files)
    if since:
        files += run(["git", "diff", "--name-only", since, "--", "*.cc"]).stdout.split()
    files = sorted({f for f in files if f.endswith(".cc") and not f.endswith("_test.cc")
                    and os.path.exists(f)})
    only_changed = since is not None and not args.all_lines

    trees = []
    # Ended from outside (SIGHUP, SIGTERM, Ctrl+C): the trees go, the checkout was never touched.
    def end(signum, _frame):
        raise SystemExit(128 + signum)
    for number in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT):
        signal.signal(number, end)
    atexit.register(lambda: [tree.remove(root) for tree in trees])

    try:
        trees.append(Tree(root, 0, args.preset))
    except (RuntimeError, subprocess.CalledProcessError) as error:
        print(f"no worktree could be made: {error}")
        return 2
    first = trees[0]
    built = run(["cmake", "--build", first.build])
    if built.returncode != 0:
        print("the tree does not build without a mutant:\n" + first_error(built.stdout))
        return 2
    with open(os.path.join(first.build, "compile_commands.json")) as f:
        compiled = {os.path.relpath(os.path.realpath(entry["file"]), first.path)
                    for entry in json.load(f)}

    candidates = []
    for path in files:
        if path not in compiled:
            print(f"{path}: not compiled in this build, left out")
            continue
        lines, found = mutants_of(path)
        if only_changed:
            changed = changed_lines(since, path)
            found = [m for m in found if m[0] in changed]
        candidates += [(path, lines) + m for m in found]
    candidates = draw_across_kinds(candidates, random.Random(args.seed), args.max)
    if not candidates:
        print("no mutants: nothing of the change's code to mutate")
        return 0

    with tempfile.NamedTemporaryFile("w", suffix=".sh", delete=False) as script:
        script.write(PRIVATE_DEV)
    atexit.register(lambda: os.path.exists(script.name) and os.unlink(script.name))
    private = ["unshare", "-m", "--propagation", "private", "bash", script.name]

    def tests_of(tree):
        return private + shlex.split(args.tests.format(build=tree.build))

    # The tests must pass as they stand, or every mutant would count as killed.
    baseline = run(tests_of(first))
    if baseline.returncode != 0:
        print("the tests fail without a mutant:\n" + baseline.stdout[-3000:])
        return 2
    for number in range(1, min(args.trees, len(candidates))):
        tree = Tree(root, number, args.preset)
        run(["cmake", "--build", tree.build])
        trees.append(tree)

    known = known_equivalents()
    lock = threading.Lock()
    results = {"killed": 0, "survivors": [], "equivalent": [], "unbuilt": []}
    queue = list(enumerate(candidates, 1))

    def work(tree):
        while True:
            with lock:
                if not queue:
                    return
                number, (path, lines, index, new, what, kind) = queue.pop(0)
            target = os.path.join(tree.path, path)
            original = "\n".join(lines)
            where = f"{path}:{index + 1} ({what})"
            try:
                with open(target, "w", encoding="latin-1") as f:
                    f.write("\n".join(lines[:index] + [new] + lines[index + 1:]))
                build = run(["cmake", "--build", tree.build])
                if build.returncode != 0:
                    with lock:
                        results["unbuilt"].append((where, first_error(build.stdout)))
                    continue
                tests = run(tests_of(tree))
                # A failure that does not repeat is the machine's, not the mutant's.
                if tests.returncode != 0:
                    tests = run(tests_of(tree) + ["--rerun-failed"])
                diff = "".join(difflib.unified_diff(
                    [lines[index] + "\n"], [new + "\n"], f"a/{path}", f"b/{path}", lineterm="\n"))
                diff = re.sub(r"^@@ -1 \+1 @@", f"@@ -{index + 1} +{index + 1} @@", diff, flags=re.M)
                with lock:
                    if tests.returncode != 0:
                        results["killed"] += 1
                        print(f"[{number}/{len(candidates)}] killed   {where}", flush=True)
                        continue
                    key = equivalence_key(path, lines[index], what)
                    if key in known:
                        results["equivalent"].append((where, known[key]))
                        print(f"[{number}/{len(candidates)}] equivalent {where}: {known[key]}",
                              flush=True)
                    else:
                        results["survivors"].append((where, diff, key))
                        print(f"[{number}/{len(candidates)}] SURVIVED {where}\n{diff}", flush=True)
            finally:
                with open(target, "w", encoding="latin-1") as f:
                    f.write(original)

    with ThreadPoolExecutor(len(trees)) as pool:
        list(pool.map(work, trees))

    counted = results["killed"] + len(results["survivors"])
    rate = 100.0 * results["killed"] / counted if counted else 100.0
    print(f"\n{counted + len(results['equivalent'])} mutants built and tested "
          f"({len(results['unbuilt'])} did not build, {len(results['equivalent'])} known "
          f"equivalent): {results['killed']} killed, {len(results['survivors'])} survived, "
          f"kill rate {rate:.1f}% of those not known equivalent")
    for where, error in results["unbuilt"]:
        print(f"did not build: {where}: {error}")
    for where, diff, key in results["survivors"]:
        print(f"survivor {where} (key {key} for {os.path.basename(EQUIVALENTS)})\n{diff}")
    return 0 if not results["survivors"] else 1


if __name__ == "__main__":
    sys.exit(main())
