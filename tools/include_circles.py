#!/usr/bin/env python3
"""Prints the include circles of the product code (tests and benchmarks left out), from its
#include "..." lines, at three grains:
  headers      a header that reaches itself through other headers (the compiler's circles);
  folders      folders (two levels: "Capture/rtmp", "classroom/liveroom") that include each other;
  units        a header and its source taken as one unit: classes that use each other.
Run from anywhere in the checkout: python3 tools/include_circles.py. Exits 1 when a header or a
folder circle exists; unit circles are reported only (docs/architecture.md says why each stays)."""
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def product_files(root):
    listed = subprocess.run(['git', 'ls-files', '*.h', '*.cpp'], cwd=root, capture_output=True,
                            text=True, check=True).stdout.split()
    return [f for f in listed
            if not f.endswith('_test.cpp') and not f.startswith(('tests/', 'bench/'))]


def includes(root, path):
    with open(os.path.join(root, path), errors='replace') as text:
        for line in text:
            match = INCLUDE.match(line)
            if match and os.path.exists(os.path.join(root, match.group(1))):
                yield match.group(1)


def circles(graph):
    """Strongly connected components of more than one node (Tarjan, iterative)."""
    index, low, on_stack, stack, found, counter = {}, {}, set(), [], [], 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    found.append(sorted(group))
    return found


def graph_of(edges, name):
    graph = {}
    for source, target in edges:
        a, b = name(source), name(target)
        if a != b:
            graph.setdefault(a, set()).add(b)
            graph.setdefault(b, set())
    return graph


def folder(path):
    parts = path.split('/')
    return '/'.join(parts[:2]) if len(parts) > 2 else parts[0]


def unit(path):
    return re.sub(r'\.(h|cpp)$', '', path)


def main():
    root = subprocess.run(['git', 'rev-parse', '--show-toplevel'], capture_output=True, text=True,
                          check=True).stdout.strip()
    edges = [(f, target) for f in product_files(root) for target in includes(root, f)]
    header_edges = [(a, b) for a, b in edges if a.endswith('.h')]
    failed = False
    for title, graph, fatal in (('headers', graph_of(header_edges, lambda p: p), True),
                                ('folders', graph_of(edges, folder), True),
                                ('units', graph_of(edges, unit), False)):
        found = circles(graph)
        print(f'{title}: {len(found)} circle(s)')
        for group in sorted(found, key=len, reverse=True):
            members = set(group)
            print(f'  {len(group)}:')
            for member in group:
                print(f'    {member} -> {", ".join(sorted(graph[member] & members))}')
        failed = failed or (fatal and bool(found))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
