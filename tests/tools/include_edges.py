#!/usr/bin/env python3
"""List the include edges between the folders of src/ and between those of src/genomic/,
and the cycles among them.

    python3 tests/tools/include_edges.py [src-dir]

Without src-dir it reads the src/ of the repository that holds this script, wherever it is
run from. A folder is the first path component under src/ (src/genomic/<x>/ counts as "genomic/<x>" in
the second list). An edge "a -> b (n)" says that n includes of files in a name headers of b.
The cycles are the strongly connected components of more than one folder; the exit status is
the number of them, so a script can check that the layering holds; a src-dir without a single
source file is an error (status 100), not a tree without cycles.
"""
import collections
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = (".h", ".cpp", ".hpp", ".inc")
NO_SOURCES = 100  # above any count of cycles among the folders


def sources(src):
    return [p for p in sorted(src.rglob("*")) if p.suffix in SOURCES and p.is_file()]


def folder(rel, depth):
    parts = rel.split("/")
    if depth == 2 and parts[0] == "genomic" and len(parts) > 2:
        return "genomic/" + parts[1]
    return parts[0] if len(parts) > 1 else "."


def edges(src, depth):
    found = collections.Counter()
    for path in sources(src):
        rel = path.relative_to(src).as_posix()
        if depth == 2 and not rel.startswith("genomic/"):
            continue
        a = folder(rel, depth)
        for inc in INCLUDE.findall(path.read_text(errors="replace")):
            if not (src / inc).is_file():
                continue  # generated or system header
            if depth == 2 and not inc.startswith("genomic/"):
                continue
            b = folder(inc, depth)
            if a != b:
                found[(a, b)] += 1
    return found


def cycles(found):
    graph = collections.defaultdict(set)
    for a, b in found:
        graph[a].add(b)
        graph.setdefault(b, set())
    index, low, stack, on, out = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                out.append(sorted(comp))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return out


def main():
    if len(sys.argv) > 1:
        src = pathlib.Path(sys.argv[1])
    else:
        src = pathlib.Path(__file__).resolve().parents[2] / "src"
    if not sources(src):
        print(f"include_edges.py: no source file ({', '.join(SOURCES)}) under {src}",
              file=sys.stderr)
        return NO_SOURCES
    total = 0
    for depth, title in ((1, "folders of src/"), (2, "folders of src/genomic/")):
        found = edges(src, depth)
        print(f"# {title}")
        for (a, b), n in sorted(found.items()):
            print(f"{a} -> {b} ({n})")
        comps = cycles(found)
        for comp in comps:
            back = [f"{a} -> {b}" for (a, b) in sorted(found) if a in comp and b in comp]
            print("cycle: " + ", ".join(comp) + "  [" + "; ".join(back) + "]")
        if not comps:
            print("no cycle")
        total += len(comps)
    return total


if __name__ == "__main__":
    sys.exit(main())
