"""Checks that every ```cpp block of a Markdown document is compiled code.

Usage: check_code_blocks.py DOCUMENT SOURCE_OR_DIRECTORY...

A block passes when its code appears in one of the given C++ sources (directories are searched
for *.cpp and *.hpp). Code is compared without comments and white space, so that a document
may lay a statement out on one line that a source spreads over several, and comment it
differently. A line that is only "// ..." marks an elision: the pieces between such lines must
appear in that order in the same source. The block's #include lines may stand anywhere in that
source. Exits 1 and names each block that appears nowhere.
"""

import pathlib
import re
import sys


ELISION = "// ..."


def significant_lines(text):
    lines = (line.strip() for line in text.splitlines())
    return [line for line in lines if line]


def without_comments(text):
    """text without its // and /* */ comments; literals are kept whole."""
    out = []
    at = 0
    while at < len(text):
        c = text[at]
        if c in "\"'":
            end = at + 1
            while end < len(text) and text[end] != c:
                end += 2 if text[end] == "\\" else 1
            out.append(text[at:end + 1])
            at = end + 1
        elif text.startswith("//", at):
            newline = text.find("\n", at)
            at = len(text) if newline < 0 else newline
        elif text.startswith("/*", at):
            close = text.find("*/", at + 2)
            at = len(text) if close < 0 else close + 2
        else:
            out.append(c)
            at += 1
    return "".join(out)


def code_of(lines):
    """The code of some lines, without comments and white space."""
    return re.sub(r"\s+", "", without_comments("\n".join(lines)))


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


def contains(source, block):
    includes = [line for line in block if line.startswith("#include")]
    if not all(code_of([line]) in source for line in includes):
        return False
    at = 0
    for piece in pieces([line for line in block if line not in includes]):
        code = code_of(piece)
        found = source.find(code, at)
        if found < 0:
            return False
        at = found + len(code)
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
    compiled = [code_of(p.read_text(encoding="utf-8").splitlines()) for p in sources(argv[2:])]
    missing = [line for line, block in code_blocks(document.read_text(encoding="utf-8"))
               if not any(contains(source, block) for source in compiled)]
    for line in missing:
        print(f"{document}:{line}: code block not found in any compiled source")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
