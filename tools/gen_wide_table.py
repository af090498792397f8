#!/usr/bin/env python3
"""Writes batch/wide_table.h: the characters a terminal shows in two columns.

Those are the East Asian Wide (W) and Fullwidth (F) characters of
EastAsianWidth.txt, with the unassigned code points that its header gives
the default W, and the Emoji_Presentation characters of emoji-data.txt,
merged into ranges in code point order. Both files come with Debian's
unicode-data package:

    apt-get install unicode-data
    python3 tools/gen_wide_table.py > batch/wide_table.h

Give other paths as arguments: EASTASIANWIDTH EMOJIDATA.
"""
import re
import sys

EAST_ASIAN_WIDTH = "/usr/share/unicode/EastAsianWidth.txt"
EMOJI_DATA = "/usr/share/unicode/emoji/emoji-data.txt"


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


def emoji_presentation(path):
    """The Emoji version, and the ranges with the property Emoji_Presentation."""
    ranges = []
    version = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            if version is None:
                match = re.search(r"Emoji Version (\d+\.\d+)", line)
                if match:
                    version = match.group(1)
            data = line.split("#", 1)[0].strip()
            if not data:
                continue
            field, prop = (part.strip() for part in data.split(";"))
            if prop == "Emoji_Presentation":
                ranges.append(code_points(field))
    if version is None:
        sys.exit(f"{path}: no Emoji version in its header")
    return version, ranges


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
    paths = sys.argv[1:] or [EAST_ASIAN_WIDTH, EMOJI_DATA]
    if len(paths) != 2:
        sys.exit("usage: gen_wide_table.py [EASTASIANWIDTH EMOJIDATA]")
    unicode_version, wide = east_asian_wide(paths[0])
    emoji_version, emoji = emoji_presentation(paths[1])
    table = merged(wide + emoji)
    cells = [f"{{0x{first:04X}, 0x{last:04X}}}," for first, last in table]
    rows = []
    row = "   "
    for cell in cells:
        if len(row) + 1 + len(cell) > 116:
            rows.append(row)
            row = "   "
        row += " " + cell
    rows.append(row)
    print(f"""// The characters a terminal shows in two columns: East Asian Wide and
// Fullwidth (Unicode {unicode_version}, EastAsianWidth.txt, with the defaults of
// its header for unassigned code points) and Emoji_Presentation (Emoji
// {emoji_version}, emoji-data.txt), as {len(table)} merged ranges in code point order.
// Written by tools/gen_wide_table.py from the files of Debian's
// unicode-data package; run it again rather than edit this by hand.
#pragma once

namespace batch {{

// {{first, last}}, both included; ranges neither overlap nor touch.
inline constexpr char32_t kWideRanges[][2] = {{""")
    print("\n".join(rows))
    print("""};

}  // namespace batch""")


if __name__ == "__main__":
    main()
