#!/usr/bin/env python3
"""Turns the folder of icon SVGs into the icon enumeration and its resource paths.

Usage: generate_icons.py HEADER SOURCE INCLUDE PREFIX FILE.svg...
       generate_icons.py --self-test

Writes HEADER (the enum class ui::IconKind, one value per file, and iconKindCount) and SOURCE
(ui::iconResourcePath, the Qt resource path of each value, under PREFIX); SOURCE includes HEADER
as INCLUDE. A file arrow_left.svg gives the value arrowLeft; the values follow the file names'
order, so the output does not depend on the order the files are given in. Files whose text did
not change are left alone.
"""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree

from generated_files import repository_path, write_if_changed

# Lower-case words joined by underscores, the first starting with a letter.
FILE_STEM = re.compile(r"[a-z][a-z0-9]*(_[a-z0-9]+)*")

CPP_KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
    "case", "catch", "char", "class", "compl", "concept", "const", "consteval", "constexpr",
    "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype",
    "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export",
    "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable",
    "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq",
    "private", "protected", "public", "register", "reinterpret_cast", "requires", "return",
    "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct", "switch",
    "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
    "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor",
    "xor_eq",
}


class IconError(Exception):
    pass


def enumerator(file_name):
    """The enum value of an icon file: its words in lowerCamelCase (eye_off.svg is eyeOff)."""
    stem, extension = os.path.splitext(file_name)
    if extension != ".svg":
        raise IconError(f"{file_name}: an icon is an .svg file")
    if not FILE_STEM.fullmatch(stem):
        raise IconError(f"{file_name}: name icons in lower-case words joined by underscores, "
                        "starting with a letter (arrow_left.svg)")
    first, *rest = stem.split("_")
    name = first + "".join(word[0].upper() + word[1:] for word in rest)
    if name in CPP_KEYWORDS:
        raise IconError(f"{file_name}: {name} is a C++ keyword; name the icon otherwise")
    return name


def icons(file_names):
    """(enum value, file name) of each file, in the files' order; two files may not share a value."""
    named = {}
    for file_name in sorted(file_names):
        name = enumerator(file_name)
        if name in named:
            raise IconError(f"{named[name]} and {file_name} both give the icon {name}")
        named[name] = file_name
    return [(name, file_name) for name, file_name in named.items()]


def check_svg(path):
    """Fails on a file that is not an SVG document, so a broken icon stops the build, not a page."""
    try:
        root = ElementTree.parse(path).getroot()
    except (ElementTree.ParseError, OSError) as error:
        raise IconError(f"{path}: not readable as SVG: {error}") from None
    if root.tag not in ("svg", "{http://www.w3.org/2000/svg}svg"):
        raise IconError(f"{path}: the document element is <{root.tag}>, not <svg>")


def header_text(entries, source):
    values = "".join(f"    {name},\n" for name, _ in entries)
    return f"""// Generated from {source} by cmake/generate_icons.py; do not edit.

#pragma once

#include <QString>

#include <cstddef>

namespace ui {{

// One value per icon file, named after it (arrow_left.svg is arrowLeft), in file-name order.
enum class IconKind {{
{values}}};

inline constexpr std::size_t iconKindCount = {len(entries)};

// The kind's SVG among the library's resources.
QString iconResourcePath(IconKind kind);

}}  // namespace ui
"""


def source_text(entries, source, include, prefix):
    cases = "".join(f"    case IconKind::{name}:\n"
                    f"        return QStringLiteral(\"{prefix}/{file_name}\");\n"
                    for name, file_name in entries)
    return f"""// Generated from {source} by cmake/generate_icons.py; do not edit.

#include "{include}"

namespace ui {{

QString iconResourcePath(IconKind kind) {{
    switch (kind) {{
{cases}    }}
    return {{}};
}}

}}  // namespace ui
"""


def generate(header, source_file, include, prefix, paths):
    if not paths:
        raise IconError("no icon files given")
    for path in paths:
        check_svg(path)
    entries = icons([os.path.basename(path) for path in paths])
    folder = repository_path(os.path.dirname(paths[0])) + "/*.svg"
    write_if_changed(header, header_text(entries, folder))
    write_if_changed(source_file, source_text(entries, folder, include, prefix.rstrip("/")))


def self_test():
    # (title, file names, expected (value, file) pairs or the text of the expected error)
    cases = [
        ("one word", ["plus.svg"], [("plus", "plus.svg")]),
        ("words become lowerCamelCase", ["arrow_left.svg", "help_circle.svg"],
         [("arrowLeft", "arrow_left.svg"), ("helpCircle", "help_circle.svg")]),
        ("digits stay as they are", ["grid_2x2.svg", "h1.svg"],
         [("grid2x2", "grid_2x2.svg"), ("h1", "h1.svg")]),
        ("the order is the file names', whatever the order given", ["menu.svg", "eye_off.svg",
                                                                     "eye.svg"],
         [("eye", "eye.svg"), ("eyeOff", "eye_off.svg"), ("menu", "menu.svg")]),
        ("an upper-case letter", ["Arrow.svg"], "lower-case words"),
        ("a dash", ["arrow-left.svg"], "lower-case words"),
        ("a leading digit", ["2fa.svg"], "lower-case words"),
        ("a doubled underscore", ["arrow__left.svg"], "lower-case words"),
        ("a trailing underscore", ["arrow_.svg"], "lower-case words"),
        ("another extension", ["arrow.png"], "an .svg file"),
        ("a keyword", ["delete.svg"], "C++ keyword"),
        ("two files, one value", ["h_1.svg", "h1.svg"], "both give the icon h1"),
    ]
    failures = 0
    for title, names, expected in cases:
        try:
            got = icons(names)
        except IconError as error:
            got = str(error)
        if isinstance(expected, str):
            ok = isinstance(got, str) and expected in got
        else:
            ok = got == expected
        if not ok:
            failures += 1
            print(f"self-test: {title}: expected {expected}, got {got}", file=sys.stderr)
    print(f"self-test: {len(cases) - failures} of {len(cases)} cases as expected")
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) < 6:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        generate(argv[1], argv[2], argv[3], argv[4], argv[5:])
    except IconError as error:
        print(f"generate_icons: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
