#!/usr/bin/env python3
"""Writes batch/wide_table.h: the characters a terminal shows in two columns,
and those it shows in none.

Two columns: the East Asian Wide (W) and Fullwidth (F) characters of
EastAsianWidth.txt, with the unassigned code points that its header gives
the default W, and the Emoji_Presentation characters of emoji-data.txt.
None: the nonspacing and enclosing marks (Mn, Me) and format characters
(Cf) of DerivedGeneralCategory.txt, but the soft hyphen, which terminals
show, and the Hangul vowels and final consonants that join the syllable
before them (U+1160..U+11FF, U+D7B0..U+D7FF), as the C library's wcwidth
counts them. Each table merged into ranges in code point order. The files
come with Debian's unicode-data package:

    apt-get install unicode-data
    python3 tools/gen_wide_table.py > batch/wide_table.h

Give other paths as arguments: EASTASIANWIDTH EMOJIDATA GENERALCATEGORY.
"""
import re
import sys

EAST_ASIAN_WIDTH = "/usr/share/unicode/EastAsianWidth.txt"
EMOJI_DATA = "/usr/share/unicode/emoji/emoji-data.txt"
GENERAL_CATEGORY = "/usr/share/unicode/extracted/DerivedGeneralCategory.txt"

# Shown by terminals although it is a format character.
SOFT_HYPHEN = 0x00AD
# Hangul Jungseong and Jongseong: letters (Lo) that join the syllable before them.
JOINING_HANGUL = [(0x1160, 0x11FF), (0xD7B0, 0xD7FF)]


def code_points(field):
    """The first and last code point of "XXXX" or "XXXX..YYYY"."""
    first, _, last = field.strip().partition("..")
    return int(first, 16), int(last or first, 16)


def east_asian_wide(path):
    """The version, and the ranges that are W or F, defaults included."""
    ranges = []
    version = None
    in_header = True
    with open(path, encoding="utf-8") as f:
        for line in f:
            if version is None:
                match = re.search(r"EastAsianWidth-(\d+\.\d+\.\d+)\.txt", line)
                if match:
                    version = match.group(1)
            if line.startswith("#"):
                # The defaults for unassigned code points: as "@missing"
                # lines in newer files, and in the header's text before.
                missing = re.match(r"#\s*@missing:\s*([0-9A-F.]+)\s*;\s*(\w+)", line)
                if missing and missing.group(2) in ("W", "F"):
                    ranges.append(code_points(missing.group(1)))
                default = re.match(r"#.*:\s+U\+([0-9A-F]+)\.\.U\+([0-9A-F]+)\s*$", line)
                if in_header and default:
                    ranges.append((int(default.group(1), 16), int(default.group(2), 16)))
                continue
            data = line.split("#", 1)[0].strip()
            if not data:
                continue
            in_header = False
            field, width = (part.strip() for part in data.split(";"))
            if width in ("W", "F"):
                ranges.append(code_points(field))
    if version is None:
        sys.exit(f"{path}: no version in its first lines")
    return version, ranges


def records(path, version_pattern):
    """The version that `version_pattern` finds in the file's first lines,
    and its data lines as (code point field, property) pairs."""
    version = None
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if version is None:
                match = re.search(version_pattern, line)
                if match:
                    version = match.group(1)
            data = line.split("#", 1)[0].strip()
            if data:
                rows.append(tuple(part.strip() for part in data.split(";")))
    if version is None:
        sys.exit(f"{path}: no version in its first lines")
    return version, rows


def emoji_presentation(path):
    """The Emoji version, and the ranges with the property Emoji_Presentation."""
    version, rows = records(path, r"Emoji Version (\d+\.\d+)")
    return version, [code_points(field) for field, prop in rows if prop == "Emoji_Presentation"]


def zero_width(path):
    """The Unicode version, and the ranges that take no column."""
    version, rows = records(path, r"DerivedGeneralCategory-(\d+\.\d+\.\d+)\.txt")
    ranges = list(JOINING_HANGUL)
    for field, category in rows:
        if category not in ("Mn", "Me", "Cf"):
            continue
        first, last = code_points(field)
        if first <= SOFT_HYPHEN <= last:
            ranges += [r for r in ((first, SOFT_HYPHEN - 1), (SOFT_HYPHEN + 1, last)) if r[0] <= r[1]]
        else:
            ranges.append((first, last))
    return version, ranges


def rows_of(table):
    """The ranges as C++ initializers, in rows of at most 116 columns."""
    cells = [f"{{0x{first:04X}, 0x{last:04X}}}," for first, last in table]
    rows = []
    row = "   "
    for cell in cells:
        if len(row) + 1 + len(cell) > 116:
            rows.append(row)
            row = "   "
        row += " " + cell
    rows.append(row)
    return "\n".join(rows)


def merged(ranges):
    """The ranges sorted, with overlapping and adjacent ones joined."""
    out = []
    for first, last in sorted(ranges):
        if out and first <= out[-1][1] + 1:
            out[-1][1] = max(out[-1][1], last)
        else:
            out.append([first, last])
    return out


def main():
    paths = sys.argv[1:] or [EAST_ASIAN_WIDTH, EMOJI_DATA, GENERAL_CATEGORY]
    if len(paths) != 3:
        sys.exit("usage: gen_wide_table.py [EASTASIANWIDTH EMOJIDATA GENERALCATEGORY]")
    unicode_version, wide = east_asian_wide(paths[0])
    emoji_version, emoji = emoji_presentation(paths[1])
    category_version, zero = zero_width(paths[2])
    wide_table = merged(wide + emoji)
    zero_table = merged(zero)
    print(f"""// The characters a terminal shows in two columns: East Asian Wide and
// Fullwidth (Unicode {unicode_version}, EastAsianWidth.txt, with the defaults of
// its header for unassigned code points) and Emoji_Presentation (Emoji
// {emoji_version}, emoji-data.txt), as {len(wide_table)} merged ranges in code point order;
// and those it shows in none: nonspacing and enclosing marks and format
// characters but the soft hyphen (Unicode {category_version},
// DerivedGeneralCategory.txt), and the Hangul vowels and final consonants
// that join the syllable before them, as {len(zero_table)} merged ranges.
// Written by tools/gen_wide_table.py from the files of Debian's
// unicode-data package; run it again rather than edit this by hand.
#pragma once

namespace batch {{

// {{first, last}}, both included; ranges neither overlap nor touch.
inline constexpr char32_t kWideRanges[][2] = {{""")
    print(rows_of(wide_table))
    print("""};

// The same for the characters that take no column.
inline constexpr char32_t kZeroWidthRanges[][2] = {""")
    print(rows_of(zero_table))
    print("""};

}  // namespace batch""")


if __name__ == "__main__":
    main()
