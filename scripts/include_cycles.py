#!/usr/bin/env python3
"""Fails when the launcher's own includes form a cycle, and names it.

A unit is a header with its source file (app/frame.h and app/frame.cpp are "app/frame"); a
unit depends on every unit whose header one of its two files includes with #include "...".
A cycle between units means neither can be read, changed or tested without the other.

    include_cycles.py [SOURCE_DIR]
"""
import os
import re
import sys

FOLDERS = ("foundation", "prepare", "app")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def unit_graph(root):
    graph = {}
    for folder in FOLDERS:
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if not name.endswith((".h", ".cpp")):
                continue
            unit = folder + "/" + name.rsplit(".", 1)[0]
            deps = graph.setdefault(unit, set())
            with open(os.path.join(root, folder, name), encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1).rsplit(".", 1)[0]
                    if target.split("/")[0] in FOLDERS and target != unit:
                        deps.add(target)
    # Includes of files outside the three folders (generated tables, tests) lead nowhere here.
    return {u: {d for d in deps if d in graph} for u, deps in graph.items()}


def find_cycle(graph):
    """One cycle as a list of units that starts and ends with the same unit, or None."""
    state = {}  # 1: on the current path, 2: done
    path = []

    def visit(unit):
        state[unit] = 1
        path.append(unit)
        for dep in sorted(graph[unit]):
            if state.get(dep) == 1:
                return path[path.index(dep):] + [dep]
            if dep not in state:
                found = visit(dep)
                if found:
                    return found
        path.pop()
        state[unit] = 2
        return None

    for unit in sorted(graph):
        if unit not in state:
            found = visit(unit)
            if found:
                return found
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    sys.setrecursionlimit(10000)
    cycle = find_cycle(unit_graph(root))
    if cycle:
        print("include cycle: " + " -> ".join(cycle))
        return 1
    print("no include cycle in " + ", ".join(FOLDERS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
