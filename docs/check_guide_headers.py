"""Checks that the guide names the header of every public class and macro it shows.

Usage: check_guide_headers.py GUIDE INCLUDE_DIRECTORY

The public names are the classes and class templates declared at namespace scope, and the
KELVO_ macros defined, in the headers under INCLUDE_DIRECTORY outside detail/ and impl/
directories (the UTF-8 facet, a public class in detail/, counts too). A name the guide shows,
in a code span or a code block, must stand in a row of the guide's header table ("| `name` |
`kelvo/...hpp` |") together with a header that declares it. Exits 1 and lists what is missing.
"""

import pathlib
import re
import sys

PUBLIC_IN_DETAIL = {"utf8_codecvt_facet"}
DECLARATION = re.compile(r"^(?:template\s*<[^;{]*>\s*)?(?:class|struct)\s+(?:KELVO_[A-Z_]+_DECL\s+)?"
                         r"([a-z_][a-z0-9_]*)\b(?!\s*<)[^;]*$")
MACRO = re.compile(r"^#define\s+(KELVO_[A-Z0-9_]+)\(")
TABLE_ROW = re.compile(r"^\|\s*(.*?)\s*\|\s*(.*?)\s*\|")


def is_public(path):
    return not ({"detail", "impl"} & set(path.parts))


def declared_names(include_dir):
    names = {}
    for header in sorted(include_dir.rglob("*.hpp")):
        relative = header.relative_to(include_dir).as_posix()
        public = is_public(header.relative_to(include_dir))
        for line in header.read_text(encoding="utf-8").splitlines():
            found = DECLARATION.match(line) or MACRO.match(line)
            if found and (public or found.group(1) in PUBLIC_IN_DETAIL):
                names.setdefault(found.group(1), set()).add(relative)
    return names


def shown_text(guide):
    blocks = re.findall(r"^```cpp\n(.*?)^```", guide, re.DOTALL | re.MULTILINE)
    spans = re.findall(r"`([^`\n]+)`", re.sub(r"^```.*?^```", "", guide,
                                                flags=re.DOTALL | re.MULTILINE))
    # A standard library name (std::optional) is not the library's class of that name.
    return re.sub(r"std::[a-z_]+", "", "\n".join(blocks + spans))


def header_table(guide):
    rows = {}
    for line in guide.splitlines():
        row = TABLE_ROW.match(line)
        if row and ".hpp" in row.group(2):
            headers = set(re.findall(r"kelvo/[a-z0-9_/]+\.hpp", row.group(2)))
            for name in re.findall(r"`([^`]+)`", row.group(1)):
                key = re.match(r"[A-Za-z_][A-Za-z0-9_]*", name.split("::")[-1])
                if key:
                    rows.setdefault(key.group(0), set()).update(
                        h.removeprefix("kelvo/") for h in headers)
    return rows


def main(argv):
    guide = pathlib.Path(argv[1]).read_text(encoding="utf-8")
    names = declared_names(pathlib.Path(argv[2]) / "kelvo")
    shown = shown_text(guide)
    table = header_table(guide)
    missing = []
    for name, headers in sorted(names.items()):
        if not re.search(rf"(?<![A-Za-z0-9_./-]){name}(?![A-Za-z0-9_./-])", shown):
            continue
        if not table.get(name, set()) & headers:
            missing.append(f"{name} ({', '.join(sorted('kelvo/' + h for h in headers))})")
    for entry in missing:
        print(f"{argv[1]}: the header table does not name the header of {entry}")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
