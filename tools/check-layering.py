#!/usr/bin/env python3
"""Fails when a file of src/ includes a folder above its own, or when the folders' includes form a cycle.

The layers, from the bottom up: a file may include its own folder and the folders of the layers below it,
never one beside it or above it. A new folder of src/ gets its place here (and in the README's layout table).
Prints the folder graph (each folder: the folders it includes) and exits 1 on any fault.
"""
import re
import sys
from pathlib import Path

LAYERS = [
    ["data"],
    ["common"],
    ["samples", "mail", "catalogue", "stats"],
    ["import", "orders"],
    ["users"],
    ["app"],
    ["cli"],
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.MULTILINE)


def folder_graph(src):
    """{folder: {included folder: [the files whose include makes the arrow]}} for the folders of src/."""
    graph = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".h") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        arrows = graph.setdefault(folder, {})
        for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if target != folder and (src / target).is_dir():
                arrows.setdefault(target, []).append(str(path.relative_to(src.parent)))
    return graph


def find_cycle(graph):
    """One cycle of the graph as a list of folders (first == last), or None."""
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for nxt in sorted(graph.get(node, {})):
            if state.get(nxt) == "open":
                return trail[trail.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, trail + [nxt])
                if found:
                    return found
        state[node] = "done"
        return None

    for start in sorted(graph):
        if start not in state:
            found = visit(start, [start])
            if found:
                return found
    return None


def main():
    src = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "src")
    layer_of = {folder: rank for rank, layer in enumerate(LAYERS) for folder in layer}
    graph = folder_graph(src)
    faults = []
    for folder in sorted(graph):
        if folder not in layer_of:
            faults.append(f"src/{folder}/ has no layer: give it one in tools/check-layering.py")
            continue
        print(f"{folder}: {', '.join(sorted(graph[folder])) or '(nothing)'}")
        for target, files in sorted(graph[folder].items()):
            if layer_of.get(target, len(LAYERS)) >= layer_of[folder]:
                for file in files:
                    faults.append(f"{file} includes {target}/, which is not below {folder}/")
    cycle = find_cycle(graph)
    if cycle:
        faults.append("the folders include each other in a cycle: " + " -> ".join(cycle))
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
