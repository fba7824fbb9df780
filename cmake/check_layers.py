#!/usr/bin/env python3
"""Checks the build's target graph against the layer rule.

Usage: check_layers.py GRAPH.json     checks the graph that CMake wrote (build/layer_graph.json)
       check_layers.py --self-test    checks that every kind of violation is caught

A project target may link targets of its own layer or of a lower one; a feature links no other
feature; the graph has no cycle; a target marked no_widgets reaches no Qt Widgets library, even
through other libraries; every source under src/ is compiled by the target whose folder holds it
(the deepest one); and every source of a feature opens the feature's namespace.
"""

import json
import os
import re
import sys

WIDGETS = {"Qt6::Widgets", "Qt::Widgets"}


def project_targets(graph):
    return {name: t for name, t in graph["targets"].items() if not t.get("imported")}


def reach(graph, start):
    """Every target that `start` links, directly or not."""
    seen, pending = set(), list(graph["targets"].get(start, {}).get("links", []))
    while pending:
        name = pending.pop()
        if name in seen:
            continue
        seen.add(name)
        pending += graph["targets"].get(name, {}).get("links", [])
    return seen


def owner(folders, path):
    """The target whose folder is the deepest one holding `path`."""
    best, best_length = None, -1
    for target, folder in folders.items():
        prefix = folder.rstrip("/") + "/" if folder else ""
        if path.startswith(prefix) and len(prefix) > best_length:
            best, best_length = target, len(prefix)
    return best


def violations(graph, read_file=None):
    layers = graph["layers"]
    targets = project_targets(graph)
    problems = []
    for name, target in sorted(targets.items()):
        if target["layer"] not in layers:
            problems.append(f"{name}: unknown layer '{target['layer']}'")
            continue
        level = layers.index(target["layer"])
        for link in target["links"]:
            other = targets.get(link)
            if other is None or other["layer"] not in layers:
                continue
            if layers.index(other["layer"]) > level:
                problems.append(f"{name} ({target['layer']}) links {link} "
                                f"({other['layer']}), a higher layer")
            elif target["layer"] == "features" and other["layer"] == "features":
                problems.append(f"{name} links {link}: a feature links no other feature")
        if name in reach(graph, name):
            problems.append(f"{name} links itself through a cycle")
        if target.get("no_widgets"):
            widgets = sorted(reach(graph, name) & WIDGETS)
            if widgets:
                problems.append(f"{name} must hold no widgets but reaches {widgets[0]}")

    folders = {name: t["folder"] for name, t in targets.items() if "folder" in t}
    for name, target in sorted(targets.items()):
        for source in target.get("sources", []):
            if not source.startswith("src/"):
                continue
            expected = owner(folders, source)
            if expected != name:
                problems.append(f"{name} compiles {source}, which belongs to {expected}")
            elif "namespace" in target and read_file is not None:
                text = read_file(source)
                pattern = r"\bnamespace\s+(\w+::)*" + re.escape(target["namespace"]) + r"\b"
                if not re.search(pattern, text):
                    problems.append(f"{source} does not open the namespace "
                                    f"{target['namespace']} of {name}")
    return problems


def check(path):
    with open(path, encoding="utf-8") as handle:
        graph = json.load(handle)
    root = graph["source_root"]

    def read_file(relative):
        with open(os.path.join(root, relative), encoding="utf-8") as handle:
            return handle.read()

    problems = violations(graph, read_file)
    for problem in problems:
        print(f"layer rule: {problem}", file=sys.stderr)
    if not problems:
        print(f"layer rule: {len(project_targets(graph))} targets follow it")
    return 1 if problems else 0


def self_test():
    """Every kind of violation, each in an otherwise sound graph, must be reported."""

    def graph(**changes):
        targets = {
            "lib_a": {"layer": "lib", "folder": "src/lib/a", "no_widgets": True,
                      "sources": ["src/lib/a/a.cpp"], "links": ["Qt6::Core"]},
            "lib_ui": {"layer": "lib", "folder": "src/lib/ui", "no_widgets": False,
                       "sources": ["src/lib/ui/ui.cpp"], "links": ["Qt6::Widgets"]},
            "services": {"layer": "services", "folder": "src/app/services", "no_widgets": True,
                         "sources": ["src/app/services/s.cpp"], "links": ["lib_a"]},
            "feature_x": {"layer": "features", "folder": "src/app/features/x",
                          "namespace": "x", "no_widgets": False,
                          "sources": ["src/app/features/x/x.cpp"], "links": ["services", "lib_ui"]},
            "feature_y": {"layer": "features", "folder": "src/app/features/y",
                          "namespace": "y", "no_widgets": False,
                          "sources": ["src/app/features/y/y.cpp"], "links": ["services"]},
            "Qt6::Core": {"imported": True, "links": []},
            "Qt6::Gui": {"imported": True, "links": ["Qt6::Core"]},
            "Qt6::Widgets": {"imported": True, "links": ["Qt6::Gui"]},
            "Qt6::OpenGLWidgets": {"imported": True, "links": ["Qt6::Widgets"]},
        }
        for name, fields in changes.items():
            targets[name] = {**targets.get(name, {}), **fields}
        return {"source_root": "", "layers": ["lib", "protocol", "services", "features", "app"],
                "targets": targets}

    files = {"src/app/features/x/x.cpp": "namespace x {\n}\n",
             "src/app/features/y/y.cpp": "namespace app::y {\n}\n"}
    cases = [
        ("a sound graph", graph(), None),
        ("a lower layer linking a higher one",
         graph(lib_a={"links": ["services"]}), "a higher layer"),
        ("a feature linking another", graph(feature_x={"links": ["feature_y"]}),
         "links no other feature"),
        ("a cycle in one layer", graph(lib_a={"links": ["lib_ui"]},
                                       lib_ui={"links": ["lib_a", "Qt6::Widgets"]}), "cycle"),
        ("services linking widgets directly",
         graph(services={"links": ["lib_a", "Qt6::Widgets"]}), "reaches Qt6::Widgets"),
        ("services reaching widgets through an imported library",
         graph(services={"links": ["Qt6::OpenGLWidgets"]}), "reaches Qt6::Widgets"),
        ("services reaching widgets through a library of their layer",
         graph(services={"links": ["lib_a"]}, lib_a={"links": ["lib_ui"]}),
         "reaches Qt6::Widgets"),
        ("a target compiling another folder's source",
         graph(services={"sources": ["src/app/services/s.cpp", "src/lib/a/b.cpp"]}),
         "belongs to lib_a"),
        ("a target compiling a deeper target's source",
         graph(services={"folder": "src/app", "sources": ["src/app/features/x/z.cpp"]}),
         "belongs to feature_x"),
        ("a feature source outside its namespace",
         graph(feature_y={"namespace": "z"}), "does not open the namespace z"),
        ("an unknown layer", graph(lib_a={"layer": "views"}), "unknown layer"),
    ]
    failures = 0
    for title, sample, expected in cases:
        problems = violations(sample, lambda path: files.get(path, ""))
        if expected is None:
            ok = not problems
        else:
            ok = any(expected in problem for problem in problems)
        if not ok:
            failures += 1
            print(f"self-test: {title}: expected {expected or 'no problem'}, got {problems}",
                  file=sys.stderr)
    print(f"self-test: {len(cases) - failures} of {len(cases)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] == "--self-test":
        sys.exit(self_test())
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(check(sys.argv[1]))
