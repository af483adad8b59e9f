"""Reads the three files formats_export writes, with Python's standard library only.

Usage: read_formats.py DIRECTORY [FORMATS.md]

Each reader follows docs/formats.md: the binary archive is parsed with struct, the text
archive is decoded from its 4-byte native units and split into tokens, the XML archive is
parsed with xml.etree. Each compares what it finds with the record formats_export saves and
exits 1 on the first difference. Given docs/formats.md as well, it also checks that the
example files shown there are, character for character, the files in DIRECTORY.
"""

import array
import pathlib
import struct
import sys
import xml.etree.ElementTree as ElementTree

SIGNATURE = "kelvo_serialization"
RECORD = {
    "count": -42,
    "ratio": 0.1,
    "label": "\u00e9t\u00e9 \u2603 <&>",
    "tag": "ab",
    "codes": [1, 2, 65535],
    "flag": True,
}


def expect(what, got, expected):
    if got != expected:
        sys.exit(f"{what}: read {got!r}, expected {expected!r}")


# ---- binary: native images in 4-byte units ----
class BinaryReader:
    """Items of the binary archive, each padded to a whole number of 4-byte units."""

    def __init__(self, data):
        self.data = data
        self.at = 0

    def item(self, fmt):
        size = struct.calcsize("@" + fmt)
        (value,) = struct.unpack_from("@" + fmt, self.data, self.at)
        self.at += (size + 3) // 4 * 4
        return value

    def raw(self, size):
        block = self.data[self.at:self.at + size]
        self.at += (size + 3) // 4 * 4
        return block

    def narrow_string(self):
        return self.raw(self.item("N")).decode("ascii")

    def wide_string(self):
        length = self.item("N")
        return "".join(chr(self.item("i")) for _ in range(length))


def read_binary(path):
    r = BinaryReader(path.read_bytes())
    expect("binary signature", r.narrow_string(), SIGNATURE)
    expect("binary library version", r.item("B"), 1)
    sizes = [r.item("B") for _ in range(4)]
    expect("binary type sizes", sizes, [struct.calcsize(t) for t in "i l f d".split()])
    expect("binary byte-order probe", r.item("i"), 1)
    # record by value, first of its class: class id, tracking, version
    expect("binary class id", r.item("h"), 0)
    expect("binary tracking", r.item("B"), 0)
    expect("binary class version", r.item("B"), 0)
    expect("binary count", r.item("i"), RECORD["count"])
    expect("binary ratio", r.item("d"), RECORD["ratio"])
    expect("binary label", r.wide_string(), RECORD["label"])
    expect("binary tag", r.narrow_string(), RECORD["tag"])
    n = r.item("Q")
    codes = list(struct.unpack(f"@{n}H", r.raw(2 * n)))  # arithmetic vector: one raw block
    expect("binary codes", codes, RECORD["codes"])
    expect("binary flag", r.item("?"), RECORD["flag"])
    expect("binary end", r.at, len(r.data))


# ---- text: characters in 4-byte native units ----
class TextReader:
    """Tokens of the text archive: numbers separated by a space or a line feed, and strings
    as their length, one space, then exactly that many characters."""

    def __init__(self, text):
        self.text = text
        self.at = 0

    def number(self):
        while self.text[self.at] in " \n":
            self.at += 1
        end = self.at
        while end < len(self.text) and self.text[end] not in " \n":
            end += 1
        token, self.at = self.text[self.at:end], end
        return token

    def integer(self):
        return int(self.number())

    def string(self):
        length = self.integer()
        expect("text space after a string length", self.text[self.at], " ")
        value = self.text[self.at + 1:self.at + 1 + length]
        self.at += 1 + length
        return value


def read_text(path):
    units = array.array("i")  # wchar_t: 4 bytes, native byte order
    units.frombytes(path.read_bytes())
    r = TextReader("".join(map(chr, units)))
    expect("text signature", r.string(), SIGNATURE)
    expect("text library version", r.integer(), 1)
    expect("text class id, tracking, version", [r.integer() for _ in range(3)], [0, 0, 0])
    expect("text count", r.integer(), RECORD["count"])
    expect("text ratio", float(r.number()), RECORD["ratio"])
    expect("text label", r.string(), RECORD["label"])
    expect("text tag", r.string(), RECORD["tag"])
    n = r.integer()
    expect("text codes", [r.integer() for _ in range(n)], RECORD["codes"])
    expect("text flag", r.integer() == 1, RECORD["flag"])
    expect("text end", r.at, len(r.text))


# ---- XML: a UTF-8 document, one element per named value ----
def read_xml(path):
    root = ElementTree.parse(path).getroot()
    expect("XML root", root.tag, SIGNATURE)
    expect("XML root attributes", root.attrib, {"signature": SIGNATURE, "version": "1"})
    (record,) = list(root)
    expect("XML record element", record.tag, "record")
    expect("XML record attributes", record.attrib,
           {"class_id": "0", "tracking_level": "0", "version": "0"})
    expect("XML count", int(record.findtext("count")), RECORD["count"])
    expect("XML ratio", float(record.findtext("ratio")), RECORD["ratio"])
    expect("XML label", record.findtext("label"), RECORD["label"])
    expect("XML tag", record.findtext("tag"), RECORD["tag"])
    codes = record.find("codes")
    expect("XML codes count", int(codes.findtext("count")), len(RECORD["codes"]))
    expect("XML codes", [int(i.text) for i in codes.findall("item")], RECORD["codes"])
    expect("XML flag", record.findtext("flag") == "1", RECORD["flag"])


# ---- the example files shown in docs/formats.md ----
def shown_example(document, heading):
    """The first code block after the heading that starts with `heading`."""
    after = document[document.index(heading):]
    start = after.index("```\n") + 4
    return after[start:after.index("```", start)]


def text_characters(path):
    units = array.array("i")
    units.frombytes(path.read_bytes())
    return "".join(map(chr, units))


def check_document(directory, document):
    expect("formats.md record.xml", shown_example(document, "### Example: `record.xml`"),
           (directory / "record.xml").read_text(encoding="utf-8"))
    expect("formats.md record.txt", shown_example(document, "### Example: `record.txt`"),
           text_characters(directory / "record.txt") + "\n")
    # Each line: hexadecimal bytes, then at least three spaces and a comment.
    shown_bytes = bytes.fromhex("".join(
        line.split("   ")[0]
        for line in shown_example(document, "### Example: `record.bin`").splitlines()))
    expect("formats.md record.bin", shown_bytes, (directory / "record.bin").read_bytes())


def main(directory, document=None):
    read_binary(directory / "record.bin")
    read_text(directory / "record.txt")
    read_xml(directory / "record.xml")
    if document is not None:
        check_document(directory, document.read_text(encoding="utf-8"))
    print("record.bin, record.txt and record.xml read as documented")


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    main(pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]) if len(sys.argv) == 3 else None)
