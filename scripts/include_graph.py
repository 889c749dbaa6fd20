#!/usr/bin/env python3
"""Prints which source folders include headers from which others, and the loops among them.

Usage: scripts/include_graph.py [--check] [--files FOLDER] [SRC_DIR]

Each line "a -> b (n)" says that n includes in folder a name a header that lives in folder b.
With --files FOLDER (e.g. playback), the same for the files of one folder: which file includes
the header of which other file there (a.cpp and a.h count as one unit "a"), and their loops.
Headers are found by name anywhere under SRC_DIR, as the build's include paths find them.
With --check, the exit status is 1 when a folder includes a folder listed above it in LAYERS
(the layer order of src/), and the offending includes are printed.
"""
import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path, src):
    rel = os.path.relpath(os.path.dirname(path), src)
    return "." if rel == "." else rel


def scan(src):
    headers = defaultdict(list)  # file name -> folders holding it
    sources = []
    for root, _, files in os.walk(src):
        for name in files:
            if name.endswith((".h", ".hpp", ".cpp", ".cc")):
                path = os.path.join(root, name)
                sources.append(path)
                if name.endswith((".h", ".hpp")):
                    headers[name].append(folder_of(path, src))
    edges = defaultdict(int)
    detail = defaultdict(list)
    for path in sources:
        here = folder_of(path, src)
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = INCLUDE.match(line)
                if not m:
                    continue
                inc = m.group(1)
                base = os.path.basename(inc)
                sub = os.path.dirname(inc)
                places = headers.get(base, [])
                if sub:
                    places = [p for p in places if p.endswith(sub)] or places
                if here in places:
                    continue  # a header of its own folder
                if not places:
                    continue  # generated or outside src
                there = places[0]
                edges[(here, there)] += 1
                detail[(here, there)].append(f"{os.path.relpath(path, src)}: {inc}")
    return edges, detail


def loops(edges):
    graph = defaultdict(set)
    for a, b in edges:
        graph[a].add(b)
    found = set()
    for a, b in edges:
        # a -> b and a path back from b to a
        seen, stack = set(), [b]
        while stack:
            n = stack.pop()
            if n == a:
                found.add(tuple(sorted((a, b))))
                break
            if n in seen:
                continue
            seen.add(n)
            stack.extend(graph[n])
    return sorted(found)


def file_graph(src, folder):
    base = os.path.join(src, folder)
    units = {}
    for name in os.listdir(base):
        stem, ext = os.path.splitext(name)
        if ext in (".h", ".cpp"):
            units.setdefault(stem, []).append(os.path.join(base, name))
    edges = defaultdict(int)
    for stem, paths in units.items():
        for path in paths:
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    other = os.path.splitext(os.path.basename(m.group(1)))[0]
                    if other != stem and other in units:
                        edges[(stem, other)] += 1
    return edges


def main(argv):
    check = "--check" in argv
    if "--files" in argv:
        i = argv.index("--files")
        folder = argv[i + 1]
        rest = [a for a in argv[:i] + argv[i + 2:] if not a.startswith("--")]
        src = rest[0] if rest else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
        edges = file_graph(os.path.normpath(src), folder)
        for (a, b), n in sorted(edges.items()):
            print(f"{a} -> {b} ({n})")
        cyc = loops(edges)
        print(f"{len(edges)} file links, {len(cyc)} in loops" + (":" if cyc else ""))
        for a, b in cyc:
            print(f"  loop through {a} and {b}")
        return 0
    args = [a for a in argv if not a.startswith("--")]
    src = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    src = os.path.normpath(src)
    edges, detail = scan(src)
    for (a, b), n in sorted(edges.items()):
        print(f"{a} -> {b} ({n})")
    cyc = loops(edges)
    print(f"{len(edges)} folder links, {len(cyc)} in loops" + (":" if cyc else ""))
    for a, b in cyc:
        print(f"  loop through {a} and {b}")
    if not check:
        return 0
    layers_file = os.path.join(src, "LAYERS")
    if not os.path.exists(layers_file):
        print("no src/LAYERS file to check against", file=sys.stderr)
        return 2
    rank = {}
    with open(layers_file) as f:
        for i, line in enumerate(l.split("#")[0].strip() for l in f):
            for name in line.split():
                rank[name] = i
    def layer(folder):
        parts = folder.split("/")
        for n in range(len(parts), 0, -1):
            key = "/".join(parts[:n])
            if key in rank:
                return rank[key]
        return None
    bad = 0
    for (a, b), lines in sorted(detail.items()):
        la, lb = layer(a), layer(b)
        if la is None or lb is None or lb <= la:
            continue
        bad += 1
        print(f"upward include {a} -> {b}:", file=sys.stderr)
        for l in lines:
            print("  " + l, file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
