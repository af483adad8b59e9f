"""Checks that every ```cpp block of a Markdown document is compiled code.

Usage: check_code_blocks.py DOCUMENT SOURCE_OR_DIRECTORY...

A block passes when its lines, stripped of leading and trailing white space and without blank
lines, appear as consecutive lines (compared the same way) of one of the given C++ sources
(directories are searched for *.cpp and *.hpp). A line that is only "// ..." marks an
elision: the pieces between such lines must appear in that order in the same source. Exits 1
and names each block that appears nowhere.
"""

import pathlib
import re
import sys


ELISION = "// ..."


def significant_lines(text):
    lines = (line.strip() for line in text.splitlines())
    return [line for line in lines if line]


def pieces(block):
    piece = []
    for line in block:
        if line == ELISION:
            if piece:
                yield piece
            piece = []
        else:
            piece.append(line)
    if piece:
        yield piece


def code_blocks(markdown):
    pattern = re.compile(r"^```cpp\n(.*?)^```", re.DOTALL | re.MULTILINE)
    for match in pattern.finditer(markdown):
        line_number = markdown.count("\n", 0, match.start()) + 1
        yield line_number, significant_lines(match.group(1))


def find(haystack, needle, start):
    """Index just past the first occurrence of needle in haystack at or after start, or -1."""
    for at in range(start, len(haystack) - len(needle) + 1):
        if haystack[at:at + len(needle)] == needle:
            return at + len(needle)
    return -1


def contains(source, block):
    at = 0
    for piece in pieces(block):
        at = find(source, piece, at)
        if at < 0:
            return False
    return True


def sources(paths):
    for path in map(pathlib.Path, paths):
        if path.is_dir():
            yield from sorted(path.rglob("*.cpp"))
            yield from sorted(path.rglob("*.hpp"))
        else:
            yield path


def main(argv):
    document = pathlib.Path(argv[1])
    compiled = [significant_lines(p.read_text(encoding="utf-8")) for p in sources(argv[2:])]
    missing = [line for line, block in code_blocks(document.read_text(encoding="utf-8"))
               if not any(contains(source, block) for source in compiled)]
    for line in missing:
        print(f"{document}:{line}: code block not found in any compiled source")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
