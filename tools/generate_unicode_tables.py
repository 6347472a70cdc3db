#!/usr/bin/env python3
"""Writes tavrin/src/unicode_tables.inc, the character property tables of tavrin/src/unicode.cpp.

The tables are sorted, merged ranges of code points read from the Unicode Character Database:
  - UnicodeData.txt: general categories (numeric = Nd, Nl, No; the categories a debug text
    escapes = Cc, Cf, Cs, Co, Zl, Zp, Zs, and Cn, every code point the file does not list);
  - PropList.txt: White_Space;
  - DerivedCoreProperties.txt: Alphabetic and Grapheme_Extend.

To regenerate (for example after a newer database is installed), from the repository root:

    apt-get install -y unicode-data        # installs the database in /usr/share/unicode
    python3 tools/generate_unicode_tables.py [--ucd DIR] [--output FILE]

and commit the rewritten tavrin/src/unicode_tables.inc. The same database always gives the same
file byte for byte.
"""

import argparse
import pathlib
import re
import sys

LAST_CODE_POINT = 0x10FFFF
NUMERIC_CATEGORIES = {"Nd", "Nl", "No"}
ESCAPED_CATEGORIES = {"Cc", "Cf", "Cs", "Co", "Zl", "Zp", "Zs"}
RANGES_PER_LINE = 4

REPO_ROOT = pathlib.Path(__file__).resolve().parent.parent


def read_version(path):
    """The version in a UCD file's first line, such as "# PropList-15.0.0.txt"."""
    with path.open(encoding="utf-8") as f:
        first = f.readline()
    match = re.match(r"#\s*\S+-(\d+\.\d+\.\d+)\.txt", first)
    if not match:
        sys.exit(f"{path}: no version in the first line")
    return match.group(1)


def read_categories(path):
    """Maps each listed code point to its general category, expanding First/Last range pairs."""
    categories = {}
    range_start = None
    with path.open(encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) < 3:
                continue
            code, name, category = int(fields[0], 16), fields[1], fields[2]
            if name.endswith(", First>"):
                range_start = code
                continue
            if name.endswith(", Last>"):
                if range_start is None:
                    sys.exit(f"{path}: {fields[0]} ends a range that never started")
                for c in range(range_start, code + 1):
                    categories[c] = category
                range_start = None
                continue
            categories[code] = category
    if range_start is not None:
        sys.exit(f"{path}: a range starting at {range_start:04X} never ends")
    return categories


def read_property(path, wanted):
    """The code points that a property file gives the property `wanted`."""
    points = set()
    with path.open(encoding="utf-8") as f:
        for line in f:
            data = line.split("#", 1)[0].strip()
            if not data:
                continue
            codes, prop = (part.strip() for part in data.split(";")[:2])
            if prop != wanted:
                continue
            first, _, last = codes.partition("..")
            points.update(range(int(first, 16), int(last or first, 16) + 1))
    if not points:
        sys.exit(f"{path}: no code point has {wanted}")
    return points


def to_ranges(points):
    """Sorted, merged [first, last] ranges covering exactly `points`."""
    ranges = []
    for c in sorted(points):
        if ranges and ranges[-1][1] + 1 == c:
            ranges[-1][1] = c
        else:
            ranges.append([c, c])
    return ranges


def format_table(name, ranges):
    cells = [f"{{0x{first:04X}, 0x{last:04X}}}," for first, last in ranges]
    lines = [f"constexpr CodeRange {name}[] = {{"]
    for i in range(0, len(cells), RANGES_PER_LINE):
        lines.append("    " + " ".join(cells[i : i + RANGES_PER_LINE]))
    lines.append("};")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ucd", type=pathlib.Path, default=pathlib.Path("/usr/share/unicode"))
    parser.add_argument(
        "--output", type=pathlib.Path, default=REPO_ROOT / "tavrin/src/unicode_tables.inc"
    )
    args = parser.parse_args()

    prop_list = args.ucd / "PropList.txt"
    derived = args.ucd / "DerivedCoreProperties.txt"
    versions = {read_version(prop_list), read_version(derived)}
    if len(versions) != 1:
        sys.exit(f"the UCD files are of different versions: {sorted(versions)}")
    version = versions.pop()

    categories = read_categories(args.ucd / "UnicodeData.txt")
    numeric = {c for c, cat in categories.items() if cat in NUMERIC_CATEGORIES}
    escaped = {c for c, cat in categories.items() if cat in ESCAPED_CATEGORIES}
    escaped.update(c for c in range(LAST_CODE_POINT + 1) if c not in categories)

    tables = [
        ("WHITE_SPACE", to_ranges(read_property(prop_list, "White_Space"))),
        ("ALPHABETIC", to_ranges(read_property(derived, "Alphabetic"))),
        ("NUMERIC", to_ranges(numeric)),
        ("GRAPHEME_EXTEND", to_ranges(read_property(derived, "Grapheme_Extend"))),
        ("ESCAPED_CATEGORY", to_ranges(escaped)),
    ]

    text = "\n\n".join(
        [
            f"// Generated by tools/generate_unicode_tables.py from the Unicode Character Database"
            f" {version}.\n// Do not edit: rerun the script instead.",
            *(format_table(name, ranges) for name, ranges in tables),
        ]
    )
    args.output.write_text(text + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
