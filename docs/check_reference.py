"""Checks that the API reference shows the user's API.

Usage: check_reference.py HTML_DIRECTORY [--drop MEMBER | --drop-descriptions]

No page documents a class of a detail namespace (the UTF-8 facet, which users construct, is
the one public class there), and no page but a header's source listing shows the library's
attribute macros. The page of each of the six archives lists, each with its one-line
description, what application code calls on it (the operators, close(), the raw blocks, the
flags, the depth limit, the context), although those members come from hidden bases. They are shown either as the archive's own members or as members inherited from the
reference-only classes that declare them for every archive of its direction
(output_archive_members or input_archive_members, and archive_members for both); a member
inherited from any other base, such as the visible basic_* and *_impl classes, does not
count. Exits 1 and lists the faults.

--drop MEMBER and --drop-descriptions check the archive pages as if they lacked that member's
rows (those of the archive and of its reference-only classes; the rows other bases show
stay), or every description: the suite runs them to see the check refuse such pages.
"""

import html
import pathlib
import re
import sys

PUBLIC_IN_DETAIL = "utf8__codecvt__facet"
ATTRIBUTE_MACROS = ("KELVO_ALWAYS_INLINE", "KELVO_NOINLINE", "KELVO_SERIALIZATION_DECL",
                    "KELVO_WSERIALIZATION_DECL")

# What application code calls on an archive, with the number of overloads each page shows.
COMMON_MEMBERS = {"is_saving": 1, "is_loading": 1, "operator()": 1, "close": 1, "get_flags": 1,
                  "set_depth_limit": 1, "depth_limit": 1, "set_context": 2}
OUTPUT_MEMBERS = {**COMMON_MEMBERS, "operator<<": 1, "operator&": 1, "save_binary": 1}
INPUT_MEMBERS = {**COMMON_MEMBERS, "operator>>": 2, "operator&": 2, "load_binary": 1,
                 "get_library_version": 1}
# Each archive, with its members and the reference-only classes that declare them.
ARCHIVES = {f"{format}_w{direction}archive": (members, (shared, "archive_members"))
            for format in ("binary", "text", "xml")
            for direction, members, shared in (("o", OUTPUT_MEMBERS, "output_archive_members"),
                                               ("i", INPUT_MEMBERS, "input_archive_members"))}

# A row of a page's member summary: the member's anchor, and its link to the page documenting
# it (a member inherited from a shown base carries "inherit" and the base in its class and
# links to the base's page).
MEMBER_ROW = re.compile(r'<tr class="memitem:(?P<anchor>\w+)(?: inherit [\w ]+)?">.*?'
                        r'<a class="el" href="(?P<page>[\w.]+)#(?P=anchor)">(?P<name>[^<]+)</a>')
DESCRIPTION_ROW = '<tr class="memdesc:{}(?: inherit [\\w ]+)?"><td class="mdescLeft">&#160;</td>' \
                  '<td class="mdescRight">(?P<text>.*?)</td></tr>'


def page_name(cls):
    return "classkelvo_1_1archive_1_1" + cls.replace("_", "__") + ".html"


def described_members(text, pages):
    """The members of the page's summary that have a description and are documented on one
    of `pages`, with their counts."""
    counts = {}
    for row in MEMBER_ROW.finditer(text):
        if row["page"] not in pages:
            continue
        description = re.search(DESCRIPTION_ROW.format(row["anchor"]), text)
        if description and re.sub(r"<[^>]+>", "", description["text"]).strip():
            name = html.unescape(row["name"])
            counts[name] = counts.get(name, 0) + 1
    return counts


def drop(text, member, descriptions, pages):
    """The page without the rows of `member` that link to one of `pages` (the rows the check
    counts; those of other bases stay), or without any description."""
    if descriptions:
        return re.sub(r'(<td class="mdescRight">).*?(</td>)', r"\1\2", text)
    escaped = re.escape(html.escape(member, quote=False))
    linked = "|".join(re.escape(page) for page in pages)
    return re.sub(r'<tr class="memitem:(\w+)(?: inherit [\w ]+)?">.*?href="(?:' + linked
                  + r')#\1">' + escaped + r"</a>.*?</tr>", "", text)


def archive_faults(html_dir, member_to_drop, drop_descriptions):
    faults = []
    for archive, (members, shared_classes) in ARCHIVES.items():
        name = page_name(archive)
        path = html_dir / name
        if not path.exists():
            faults.append(f"{name}: no page for {archive}")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        counted_pages = (name, *map(page_name, shared_classes))
        if member_to_drop or drop_descriptions:
            text = drop(text, member_to_drop, drop_descriptions, counted_pages)
        shown = described_members(text, counted_pages)
        for member, overloads in members.items():
            if shown.get(member, 0) < overloads:
                faults.append(f"{archive}: lacks {member} with its description "
                              f"({shown.get(member, 0)} of {overloads} shown)")
    return faults


def main(argv):
    if len(argv) not in (2, 3, 4) or (len(argv) > 2 and argv[2] not in ("--drop",
                                                                        "--drop-descriptions")):
        print(__doc__)
        return 2
    html_dir = pathlib.Path(argv[1])
    member_to_drop = argv[3] if len(argv) == 4 and argv[2] == "--drop" else None
    drop_descriptions = len(argv) == 3 and argv[2] == "--drop-descriptions"
    pages = sorted(html_dir.glob("*.html"))
    if not pages:
        print(f"{html_dir}: no pages")
        return 1
    faults = archive_faults(html_dir, member_to_drop, drop_descriptions)
    for page in pages:
        name = page.name
        if "_1_1detail_1_1" in name and PUBLIC_IN_DETAIL not in name:
            faults.append(f"{name}: a detail class")
        elif not name.endswith("_source.html"):
            text = page.read_text(encoding="utf-8", errors="replace")
            faults += [f"{name}: {macro}" for macro in ATTRIBUTE_MACROS if macro in text]
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
