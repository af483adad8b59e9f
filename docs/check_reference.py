"""Checks that the API reference shows the user's API.

Usage: check_reference.py HTML_DIRECTORY

No page documents a class of a detail namespace (the UTF-8 facet, which users construct, is
the one public class there), and no page but a header's source listing shows the library's
attribute macros. Exits 1 and lists the pages that do.
"""

import pathlib
import sys

PUBLIC_IN_DETAIL = "utf8__codecvt__facet"
ATTRIBUTE_MACROS = ("KELVO_ALWAYS_INLINE", "KELVO_NOINLINE", "KELVO_SERIALIZATION_DECL",
                    "KELVO_WSERIALIZATION_DECL")


def main(argv):
    html = pathlib.Path(argv[1])
    pages = sorted(html.glob("*.html"))
    if not pages:
        print(f"{html}: no pages")
        return 1
    faults = []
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
