#!/usr/bin/env python3
"""Checks the build's target graph against the layer rule.

Usage: check_layers.py GRAPH.json     checks the graph that CMake wrote (build/layer_graph.json)
       check_layers.py --self-test    checks that every kind of violation is caught

A project target may link targets of its own layer or of a lower one; a feature links no other
feature; the graph has no cycle; a target marked no_widgets reaches no Qt Widgets library, even
through other libraries; every target's folder lies in its layer's folder (the program's entry,
folder src itself, excepted); every source under src/ is compiled by the target whose folder holds
it (the deepest one); a feature has one name (target feature_<folder> or shared_<folder>,
namespace <folder>) and every source of it opens that namespace; and no header declares a public
name that starts with "_", which marks a private helper.
"""

import json
import os
import re
import sys

WIDGETS = {"Qt6::Widgets", "Qt::Widgets"}
# The target-name prefix of each feature layer.
FEATURE_PREFIXES = {"features": "feature_", "shared_features": "shared_"}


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


def _strip(text):
    """The text without comments, string and character literals, or preprocessor lines."""
    text = re.sub(r'//[^\n]*|/\*.*?\*/|R"(\w*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|'
                  r"'(?:\\.|[^'\\\n])*'", " ", text, flags=re.S)
    return re.sub(r"^[ \t]*#[^\n]*(?:\\\n[^\n]*)*", " ", text, flags=re.M)


def public_underscore_names(text):
    """Names starting with "_" that a header declares where other files see them: at namespace
    scope outside detail and anonymous namespaces, or in a public section of a class."""
    tokens = re.findall(r"[A-Za-z_]\w*|::|[{}();:]", _strip(text))
    found = []
    # Each scope: [kind, public?]. Names inside parentheses or function bodies are not declared
    # at the scope's level.
    scopes = [["namespace", True]]
    parens = 0
    pending = None  # the scope that the next "{" opens
    for index, token in enumerate(tokens):
        scope = scopes[-1]
        if token == "(":
            parens += 1
        elif token == ")":
            parens = max(0, parens - 1)
        elif parens:
            continue
        elif token == "namespace":
            # A nested definition (namespace a::detail {) is hidden when any part of it is.
            names, following = [], index + 1
            while following < len(tokens) and re.match(r"\w|::", tokens[following]):
                if tokens[following] != "::":
                    names.append(tokens[following])
                following += 1
            hidden = not names or any(name.endswith("detail") for name in names)
            pending = ["namespace", scope[1] and not hidden]
        elif token in ("class", "struct", "union") and scope[0] != "block":
            previous = tokens[index - 1] if index else ""
            if previous != "enum":
                pending = ["class", scope[1], token != "class"]
        elif token == "enum":
            pending = ["block", False]
        elif token == ";":
            pending = None
        elif token == "{":
            if pending and pending[0] == "class":
                scopes.append(["class", pending[1], pending[2]])
            elif pending:
                scopes.append(pending)
            else:
                scopes.append(["block", False])
            pending = None
        elif token == "}":
            if len(scopes) > 1:
                scopes.pop()
        elif token in ("public", "private", "protected", "signals", "Q_SIGNALS") \
                and scope[0] == "class":
            following = tokens[index + 1: index + 3]
            if ":" in following:
                scope[2] = token in ("public", "signals", "Q_SIGNALS")
        elif re.match(r"_[A-Za-z]", token) and token != "_Pragma":
            visible = scope[1] and (scope[0] == "namespace" or
                                    (scope[0] == "class" and scope[2]))
            if visible and token not in found:
                found.append(token)
    return found


def violations(graph, read_file, private_names):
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

    layer_folders = dict(zip(layers, graph.get("layer_folders", [])))
    for name, target in sorted(targets.items()):
        folder = target.get("folder")
        home = layer_folders.get(target["layer"])
        if folder is None or home is None or folder == "src" and target["layer"] == layers[-1]:
            continue
        if not (folder + "/").startswith(home + "/"):
            problems.append(f"{name} ({target['layer']}) lies in {folder}, outside {home}")
        prefix = FEATURE_PREFIXES.get(target["layer"])
        if prefix is not None:
            base = folder.rsplit("/", 1)[-1]
            if name != prefix + base or target.get("namespace") != base:
                problems.append(f"{name} has two names: folder {folder}, namespace "
                                f"{target.get('namespace')}; one name is {prefix}{base}, "
                                f"namespace {base}")

    folders = {name: t["folder"] for name, t in targets.items() if "folder" in t}
    for name, target in sorted(targets.items()):
        for source in target.get("sources", []):
            if not source.startswith("src/"):
                continue
            expected = owner(folders, source)
            if expected != name:
                problems.append(f"{name} compiles {source}, which belongs to {expected}")
                continue
            text = read_file(source) if read_file is not None else ""
            if private_names and source.endswith(".h"):
                for declared in public_underscore_names(text):
                    problems.append(f"{source} declares the public name {declared}: a leading "
                                    f"\"_\" marks a private helper (make it private, "
                                    f"file-local or detail::)")
            if "namespace" in target and read_file is not None:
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

    problems = violations(graph, read_file, True)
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
                      "sources": ["src/lib/a/a.cpp", "src/lib/a/a.h"], "links": ["Qt6::Core"]},
            "lib_ui": {"layer": "lib", "folder": "src/lib/ui", "no_widgets": False,
                       "sources": ["src/lib/ui/ui.cpp"], "links": ["Qt6::Widgets"]},
            "services": {"layer": "services", "folder": "src/services/s", "no_widgets": True,
                         "sources": ["src/services/s/s.cpp"], "links": ["lib_a"]},
            "shared_m": {"layer": "shared_features", "folder": "src/shared/m", "namespace": "m",
                         "no_widgets": False, "sources": ["src/shared/m/m.cpp"],
                         "links": ["services"]},
            "feature_x": {"layer": "features", "folder": "src/features/x",
                          "namespace": "x", "no_widgets": False,
                          "sources": ["src/features/x/x.cpp", "src/features/x/x.h"],
                          "links": ["services", "lib_ui", "shared_m"]},
            "feature_y": {"layer": "features", "folder": "src/features/y",
                          "namespace": "y", "no_widgets": False,
                          "sources": ["src/features/y/y.cpp"], "links": ["services"]},
            "program": {"layer": "app", "folder": "src", "no_widgets": False,
                        "sources": ["src/main.cpp"], "links": ["feature_x", "feature_y"]},
            "Qt6::Core": {"imported": True, "links": []},
            "Qt6::Gui": {"imported": True, "links": ["Qt6::Core"]},
            "Qt6::Widgets": {"imported": True, "links": ["Qt6::Gui"]},
            "Qt6::OpenGLWidgets": {"imported": True, "links": ["Qt6::Widgets"]},
        }
        for name, fields in changes.items():
            targets[name] = {**targets.get(name, {}), **fields}
        return {"source_root": "",
                "layers": ["lib", "protocol", "services", "shared_features", "features", "app"],
                "layer_folders": ["src/lib", "src/protocol", "src/services", "src/shared",
                                  "src/features", "src/app"],
                "targets": targets}

    # Names with a leading "_" that others cannot see: private members, detail and anonymous
    # namespaces, bodies, parameters, texts and comments.
    private_names = """namespace x {
class A {
    void _p();
public:
    void f(int _parameter);
    inline void g() { int _local = 0; (void)_local; }
    const char *name() const { return "_text"; }  // _comment
protected:
    void _q();
};
namespace detail { void _d(); }
namespace { void _e(); }
namespace inner::detail { void _f(); }
enum class B { _value };
}
"""
    files = {"src/features/x/x.cpp": "namespace x {\n}\n",
             "src/features/x/x.h": private_names,
             "src/features/y/y.cpp": "namespace app::y {\n}\n",
             "src/shared/m/m.cpp": "namespace m {\n}\n"}

    def header(text):
        return {**files, "src/features/x/x.h": "namespace x {\n" + text + "\n}\n"}

    cases = [
        ("a sound graph", graph(), files, None),
        ("a lower layer linking a higher one",
         graph(lib_a={"links": ["services"]}), files, "a higher layer"),
        ("a feature linking another", graph(feature_x={"links": ["feature_y"]}), files,
         "links no other feature"),
        ("a cycle in one layer", graph(lib_a={"links": ["lib_ui"]},
                                       lib_ui={"links": ["lib_a", "Qt6::Widgets"]}), files,
         "cycle"),
        ("services linking widgets directly",
         graph(services={"links": ["lib_a", "Qt6::Widgets"]}), files, "reaches Qt6::Widgets"),
        ("services reaching widgets through an imported library",
         graph(services={"links": ["Qt6::OpenGLWidgets"]}), files, "reaches Qt6::Widgets"),
        ("services reaching widgets through a library of their layer",
         graph(services={"links": ["lib_a"]}, lib_a={"links": ["lib_ui"]}), files,
         "reaches Qt6::Widgets"),
        ("a target compiling another folder's source",
         graph(services={"sources": ["src/services/s/s.cpp", "src/lib/a/b.cpp"]}), files,
         "belongs to lib_a"),
        ("a target compiling a deeper target's source",
         graph(services={"folder": "src/services",
                         "sources": ["src/services/s.cpp", "src/services/t/z.cpp"]},
               services_t={"layer": "services", "folder": "src/services/t", "no_widgets": True,
                           "sources": [], "links": []}), files,
         "belongs to services_t"),
        ("a feature source outside its namespace",
         graph(feature_y={"sources": ["src/features/y/y.cpp", "src/features/y/w.cpp"]}),
         {**files, "src/features/y/w.cpp": "namespace w {\n}\n"},
         "does not open the namespace y"),
        ("an unknown layer", graph(lib_a={"layer": "views"}), files, "unknown layer"),
        ("a target outside its layer's folder",
         graph(services={"folder": "src/lib/s", "sources": ["src/lib/s/s.cpp"]}), files,
         "outside src/services"),
        ("a feature in another layer's folder",
         graph(feature_y={"folder": "src/shared/y", "sources": ["src/shared/y/y.cpp"]}),
         {**files, "src/shared/y/y.cpp": "namespace y {\n}\n"}, "outside src/features"),
        ("a feature whose target is named apart from its folder",
         graph(feature_y={"folder": "src/features/z", "namespace": "z",
                          "sources": ["src/features/z/y.cpp"]}),
         {**files, "src/features/z/y.cpp": "namespace z {\n}\n"}, "has two names"),
        ("a feature whose namespace is named apart from its folder",
         graph(feature_y={"namespace": "why"}),
         {**files, "src/features/y/y.cpp": "namespace why {\n}\n"}, "has two names"),
        ("a shared feature with a feature's prefix",
         graph(shared_m={"layer": "features"}, feature_x={"links": ["services", "lib_ui"]}),
         files, "has two names"),
        ("a public function named _...", graph(), header("void _helper();"),
         "declares the public name _helper"),
        ("a public member named _...", graph(),
         header("class A {\npublic:\n    int _size() const;\n};"),
         "declares the public name _size"),
        ("a struct member named _...", graph(), header("struct A { void _reset(); };"),
         "declares the public name _reset"),
        ("a class named _...", graph(), header("class _Shell : public A {\n};"),
         "declares the public name _Shell"),
        ("a public function in a nested namespace", graph(),
         header("namespace inner::outside { void _nested(); }"),
         "declares the public name _nested"),
    ]
    failures = 0
    for title, sample, sample_files, expected in cases:
        problems = violations(sample, lambda path: sample_files.get(path, ""), True)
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
