#!/usr/bin/python3
"""Makes the font files the gauge fuzzer draws its texts with.

From fonts that Debian ships (an outline face, a colour-bitmap emoji face, a
bitmap-only face with strikes, a variable face) it writes, into OUT_DIR, a
small subset of each under a family name of its own, then copies of each cut
short and with bytes overwritten inside one of its tables (never in the name
table, so that fontconfig still lists the copy under its own family). It also
writes OUT_DIR/fonts.conf, which adds OUT_DIR to the system's fonts, and
OUT_DIR/families.txt, one family name a line, for the fuzzer to pick from.

Usage: fuzz/make-fonts.py OUT_DIR
Needs python3-fonttools (scripts/install-deps.sh installs it and the fonts).
"""

import io
import os
import random
import struct
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

# (kind, file, whether to keep the whole face: the subsetter cannot cut
# bitmap-only faces, which are small anyway)
SOURCES = [
    ("Outline", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", False),
    ("Emoji", "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", False),
    ("Strikes", "/usr/share/fonts/opentype/terminus/terminus-normal.otb", True),
    ("Variable", "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf", False),
]

# Digits, the per cent sign, a few letters and an emoji: what gauge texts use.
TEXT = "0123456789%-+ abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\U0001F600\u2764"


def renamed_subset(path, family, whole):
    font = TTFont(path, recalcBBoxes=False, recalcTimestamp=False)
    if not whole:
        subset_of(font)
    name = font["name"]
    for record in list(name.names):
        if record.nameID in (1, 4, 16, 21):
            record.string = family
        elif record.nameID == 6:
            record.string = family.replace(" ", "")
        elif record.nameID in (2, 17, 22):
            record.string = "Regular"
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def subset_of(font):
    options = subset.Options()
    options.notdef_outline = True
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.layout_features = ["*"]
    options.drop_tables = []
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=TEXT)
    subsetter.subset(font)


def tables(data):
    """(tag, offset, length) of every table in an sfnt file."""
    count = struct.unpack(">H", data[4:6])[0]
    result = []
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        result.append((tag.decode("latin-1"), offset, length))
    return result


def corrupted(data, rng):
    """A copy with up to 64 bytes overwritten inside one table other than name."""
    candidates = [t for t in tables(data) if t[0] != "name" and t[2] > 0]
    tag, offset, length = rng.choice(candidates)
    out = bytearray(data)
    start = offset + rng.randrange(length)
    for i in range(start, min(start + rng.randint(1, 64), offset + length)):
        out[i] = rng.choice([0x00, 0xFF, 0x7F, 0x80, rng.randrange(256)])
    return bytes(out), tag


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out_dir = os.path.abspath(sys.argv[1])
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(20261223)
    families = []

    def write(family, data):
        with open(os.path.join(out_dir, family.replace(" ", "-") + ".ttf"), "wb") as f:
            f.write(data)
        families.append(family)

    for kind, path, whole in SOURCES:
        if not os.path.exists(path):
            print(f"make-fonts: {path} is missing; scripts/install-deps.sh installs it", file=sys.stderr)
            sys.exit(1)
        # Each copy gets its own family name first, so that the fuzzer can
        # ask for every one of them; then it is cut short (fontconfig lists
        # those whose table directory and name table survive) or broken.
        write(f"GG {kind}", renamed_subset(path, f"GG {kind}", whole))
        for percent in (40, 80, 97):
            family = f"GG {kind} Cut{percent}"
            data = renamed_subset(path, family, whole)
            write(family, data[: len(data) * percent // 100])
        for n in range(4):
            family = f"GG {kind} Broken{n}"
            write(family, corrupted(renamed_subset(path, family, whole), rng)[0])

    with open(os.path.join(out_dir, "families.txt"), "w") as f:
        f.write("\n".join(families) + "\n")
    with open(os.path.join(out_dir, "fonts.conf"), "w") as f:
        f.write(
            '<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">\n<fontconfig>\n'
            '  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>\n'
            f"  <dir>{out_dir}</dir>\n  <cachedir>{out_dir}/cache</cachedir>\n"
            # Debian's configuration rejects bitmap-only faces; these are wanted.
            f"  <selectfont><acceptfont><glob>{out_dir}/*</glob></acceptfont></selectfont>\n</fontconfig>\n"
        )
    print(f"make-fonts: {len(families)} font files in {out_dir}")


if __name__ == "__main__":
    main()
