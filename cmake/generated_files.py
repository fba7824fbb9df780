"""Writing generated C++ the way the build's generators share: laid out by clang-format, and
written only when the text changed, so that a regeneration that changes nothing rebuilds nothing."""

import os
import shutil
import subprocess

# The repository root: its .clang-format lays the files out.
REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def clang_formatted(path, text):
    """The text of a C++ file laid out by clang-format with the repository's .clang-format, so that
    the generated code reads like the rest; the text unchanged for other files, or when
    clang-format is not installed or fails."""
    if os.path.splitext(path)[1] not in (".h", ".cpp"):
        return text
    tool = shutil.which("clang-format")
    style = os.path.join(REPOSITORY, ".clang-format")
    if tool is None or not os.path.isfile(style):
        return text
    try:
        result = subprocess.run(
            [tool, f"--style=file:{style}", f"--assume-filename={path}"],
            input=text.encode("utf-8"), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            check=False)
    except OSError:
        return text
    if result.returncode != 0 or not result.stdout:
        return text
    return result.stdout.decode("utf-8")


def write_if_changed(path, text):
    text = clang_formatted(path, text)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding="utf-8") as handle:
            if handle.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


def repository_path(path):
    return os.path.relpath(os.path.abspath(path), REPOSITORY).replace(os.sep, "/")
