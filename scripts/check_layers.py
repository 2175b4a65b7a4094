#!/usr/bin/env python3
"""Fails when the tree runs against its own layering.

- A file under src/ includes a header of a layer above its own. Layers, top
  down: app → commands → state → service → core, repository → mapper →
  entity, helper → platform, migrations. A layer may include its own and any
  layer below it.
- A module of ui/src/lib (its stores above all) is part of an import
  circle. Every static and dynamic import counts; type-only imports vanish
  from the built code and do not.

Usage: check_layers.py [ROOT]   (ROOT defaults to the project's root)
Prints one line per fault, naming the file and the rule; exit status 1 then.
"""
import os
import re
import sys

RANKS = {
    'app': 0,
    'commands': 1,
    'state': 2,
    'service': 3,
    'core': 4,
    'repository': 4,
    'mapper': 5,
    'entity': 6,
    'helper': 6,
    'platform': 7,
    'migrations': 7,
}
ORDER = 'app → commands → state → service → core, repository → mapper → entity, helper → platform, migrations'
INCLUDE = re.compile(r'^\s*#\s*include\s*"([a-z_]+)/')
SOURCE_SUFFIXES = ('.cpp', '.hpp', '.h', '.cc', '.ipp', '.inc')


def layer_faults(root):
    src = os.path.join(root, 'src')
    faults = []
    for layer in sorted(os.listdir(src)):
        own = RANKS.get(layer)
        folder = os.path.join(src, layer)
        if own is None or not os.path.isdir(folder):
            continue
        for base, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        rank = RANKS.get(target)
                        if rank is not None and rank < own:
                            rel = os.path.relpath(path, root)
                            faults.append(f'{rel}:{number}: src/{layer} includes "{target}/…", a layer above it '
                                          f'(layers call only downwards: {ORDER})')
    return faults


# import … from '…', export … from '…', import '…', import('…'); "import type" and
# "export type" are erased by the compiler and left out.
STATIC = re.compile(r"""^\s*(import|export)\s+(?!type\b)(?:[^'";]*?\bfrom\s*)?['"]([^'"]+)['"]""", re.M)
DYNAMIC = re.compile(r"""\bimport\(\s*['"]([^'"]+)['"]\s*\)""")
SCRIPT = re.compile(r'<script\b[^>]*>(.*?)</script>', re.S)
MODULE_SUFFIXES = ('.ts', '.js', '.svelte.ts', '.svelte.js', '.svelte')


def resolve(spec, importer, lib):
    if spec.startswith('$lib/'):
        base = os.path.join(lib, spec[len('$lib/'):])
    elif spec.startswith('.'):
        base = os.path.normpath(os.path.join(os.path.dirname(importer), spec))
    else:
        return None
    for candidate in [base] + [base + s for s in MODULE_SUFFIXES] + [os.path.join(base, 'index' + s)
                                                                      for s in MODULE_SUFFIXES]:
        if os.path.isfile(candidate):
            return os.path.normpath(candidate)
    return None


def imports_of(path, lib):
    with open(path, encoding='utf-8', errors='replace') as f:
        text = f.read()
    if path.endswith('.svelte'):
        text = '\n'.join(SCRIPT.findall(text))
    specs = [m.group(2) for m in STATIC.finditer(text)] + DYNAMIC.findall(text)
    out = []
    for spec in specs:
        target = resolve(spec, path, lib)
        if target and target != path:
            out.append(target)
    return out


def circle_faults(root):
    lib = os.path.join(root, 'ui', 'src', 'lib')
    if not os.path.isdir(lib):
        return []
    graph = {}
    for base, dirs, files in os.walk(lib):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(MODULE_SUFFIXES) and '.test.' not in name:
                path = os.path.normpath(os.path.join(base, name))
                graph[path] = imports_of(path, lib)

    # Strongly connected components (iterative Tarjan).
    index, low, on_stack, stack, components = {}, {}, set(), [], []
    counter = [0]
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(graph.get(start, [])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for nxt in edges:
                if nxt not in graph:
                    continue
                if nxt not in index:
                    index[nxt] = low[nxt] = counter[0]
                    counter[0] += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(graph.get(nxt, []))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    components.append(component)

    faults = []
    for component in components:
        members = set(component)
        for module in sorted(component):
            cycle = shortest_cycle(module, graph, members)
            shown = ' → '.join(os.path.relpath(m, root) for m in cycle)
            faults.append(f'{os.path.relpath(module, root)}: imports in a circle ({shown}); '
                          'the modules of ui/src/lib import in one direction only')
    return faults


def shortest_cycle(start, graph, members):
    previous = {start: None}
    queue = [start]
    while queue:
        node = queue.pop(0)
        for nxt in graph.get(node, []):
            if nxt not in members:
                continue
            if nxt == start:
                path = [node]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return list(reversed(path)) + [start]
            if nxt not in previous:
                previous[nxt] = node
                queue.append(nxt)
    return [start]


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    faults = layer_faults(root) + circle_faults(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f'check_layers: {len(faults)} fault(s)')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
