#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus (fuzz/corpus/) in the program format that
FuzzGauge.cpp reads: one opcode byte per operation, then its operands.

Run it again after a change of the opcodes or operand encodings; the seeds
are committed, so the fuzzer starts from meaningful programs.
"""

import os
import struct

OPS = [
    "AltMode", "Marquee", "MarqueeSize", "MarqueeFade", "MarqueeSpeed", "Max", "Min",
    "Percentage", "Position", "PosTextPrefix", "PosTextSuffix", "ShowPosText", "Color",
    "FontHeight", "FontName", "FontStyleAndColor", "PropertyFromText", "Bounds", "Place",
    "AddPosition", "Ticks", "Pump", "DrawOnBitmap", "DrawOnOwnCanvas", "Visible", "Parent",
    "TimersAvailable", "FailAllocations", "FontsAvailable", "SystemColor",
]
OP = {name: i for i, name in enumerate(OPS)}

# Entries of the gauge's property table, in published order.
PROPERTIES = [
    "Left", "Top", "Width", "Height", "Anchors", "Marquee", "MarqueeSize", "MarqueeFade",
    "MarqueeSpeed", "Max", "Min", "AltMode", "Percentage", "Position", "PosTextPrefix",
    "PosTextSuffix", "ShowPosText", "Color", "Align", "Font.Charset", "Font.Color",
    "Font.Height", "Font.Name", "Font.Size", "Font.Style", "ParentShowHint", "ShowHint",
    "Visible", "OnClick", "OnDblClick", "OnMouseDown", "OnMouseMove", "OnMouseUp",
]


def i32(v):
    """An Int32 operand: the raw form, or the selector of an extreme."""
    if v == -2**31:
        return bytes([0])
    if v == 2**31 - 1:
        return bytes([1])
    if v == 0:
        return bytes([2])
    if v == -1:
        return bytes([3])
    if -128 <= v <= 127:
        return bytes([4]) + struct.pack("<b", v)
    if -32768 <= v <= 32767:
        return bytes([5]) + struct.pack("<h", v)
    return bytes([7]) + struct.pack("<i", v)


def boolean(v):
    return bytes([1 if v else 0])


def text(s):
    data = s.encode("utf-8", "surrogateescape") if isinstance(s, str) else s
    if not data:
        return bytes([0])
    assert len(data) < 256
    return bytes([1, len(data)]) + data


def long_text(chunk, kib_quarter):
    """A text of 256 * kib_quarter bytes made of one repeated chunk."""
    return bytes([2, len(chunk) - 1]) + chunk + bytes([kib_quarter - 1])


def wrapped_text(prefix_index, middle, suffix_index):
    return bytes([3, prefix_index, len(middle)]) + middle + bytes([suffix_index])


def op(name, *operands):
    return bytes([OP[name]]) + b"".join(operands)


def bounds(left4, top, width, height):
    return op("Bounds", struct.pack("<H", width + 16), bytes([height + 16]),
              struct.pack("<b", left4), struct.pack("<b", top))


def draw(tw, th, x, y, seed=7):
    def offset(v):
        return bytes([1]) + struct.pack("<b", v) if -128 <= v <= 127 else bytes([0]) + i32(v)
    return op("DrawOnBitmap", bytes([tw - 1, th - 1]), offset(x), offset(y), bytes([seed]))


def prop(name, value):
    return op("PropertyFromText", bytes([PROPERTIES.index(name)]), text(value))


SEEDS = {
    # The demo's gauge: 273 x 17, half full, then a marquee run.
    "demo-gauge": b"\0" + bounds(2, 8, 273, 17) + op("MarqueeSize", b"\x28") + op("MarqueeFade", b"\x28")
    + op("MarqueeSpeed", b"\x1e") + op("Max", i32(50)) + op("Position", i32(25)) + draw(64, 32, 0, 0)
    + op("Marquee", boolean(True)) + op("Ticks", b"\x95") + draw(64, 20, -100, 2)
    + op("Pump", b"\x1e") + op("Pump", b"\x1e") + op("Marquee", boolean(False)) + draw(64, 20, 3, -1),
    # Texts: percentages, a prefix and a suffix, invalid UTF-8, a long text, a big font.
    "texts": b"\1" + bounds(0, 0, 120, 24) + op("ShowPosText", boolean(True)) + op("Percentage", boolean(True))
    + op("Position", i32(42)) + op("PosTextPrefix", text("Done: ")) + op("PosTextSuffix", wrapped_text(3, b"ok", 11))
    + draw(64, 32, -20, -4) + op("PosTextPrefix", long_text(b"\xe2\x82\xac \xc3", 8)) + draw(40, 30, 5, 5)
    + op("FontHeight", i32(-40)) + op("FontStyleAndColor", b"\x0f", i32(0x0000FF)) + draw(64, 32, -30, -10)
    + op("FontName", text("No Such Font Family")) + op("Percentage", boolean(False)) + op("Position", i32(-7))
    + draw(64, 32, 0, 0),
    # 32-bit extremes of the range, the position and the offsets.
    "extremes": b"\0" + op("Max", i32(2**31 - 1)) + op("Min", i32(-2**31)) + op("Position", i32(2**31 - 1))
    + op("ShowPosText", boolean(True)) + op("Percentage", boolean(True)) + draw(64, 32, 0, 0)
    + op("AddPosition", i32(2**31 - 1)) + op("Max", i32(-2**31)) + op("Min", i32(2**31 - 1))
    + op("Position", i32(0)) + op("AddPosition", i32(-2**31)) + draw(64, 32, 2**31 - 1, -2**31)
    + draw(64, 32, -2**31, 5) + op("DrawOnOwnCanvas", bytes([0]) + i32(2**31 - 1), bytes([1, 3]))
    + op("Place", i32(2**31 - 1), i32(-2**31)) + op("Color", i32(-1)) + op("Color", i32(-2**31)),
    # Platform faults: no timers, failing allocations, no fonts, no parent.
    "faults": b"\0" + op("TimersAvailable", boolean(False)) + op("Marquee", boolean(True))
    + op("MarqueeSpeed", b"\x0a") + op("TimersAvailable", boolean(True)) + op("MarqueeSpeed", b"\x14")
    + op("Pump", b"\x14") + op("FailAllocations", b"\x01\x00") + op("Position", i32(5))
    + op("FailAllocations", b"\x01\x01") + op("Pump", b"\x14") + op("FontsAvailable", boolean(False))
    + op("ShowPosText", boolean(True)) + draw(64, 20, 0, 0) + op("Parent", boolean(False))
    + op("Max", i32(9)) + op("AltMode", boolean(True)) + op("Parent", boolean(True))
    + op("Visible", boolean(False)) + op("Position", i32(3)) + op("Visible", boolean(True)) + op("Pump", b"\x00"),
    # Sizes at and around the limits of the renderers.
    "sizes": b"\1" + b"".join(bounds(1, 1, w, h) + draw(64, 32, -1, -1) + op("Marquee", boolean(True))
                              + op("Ticks", b"\x03") + draw(64, 32, 0, 0) + op("Marquee", boolean(False))
                              for w, h in [(1, 1), (0, 0), (-5, -5), (2, 2), (3, 3), (4, 4), (5, 17),
                                           (271, 5), (2048, 128), (7, 3)]),
    # Values from text, through the property table.
    "from-text": b"\0" + prop("Max", "$7FFFFFFF") + prop("Position", "-2147483648") + prop("Color", "clBtnFace")
    + prop("MarqueeSize", "256") + prop("MarqueeSize", "255") + prop("Marquee", "TRUE") + prop("Font.Style", "[fsBold]")
    + prop("Anchors", "[akLeft,akRight]") + prop("Width", "0x10") + prop("OnClick", "Foo")
    + prop("Font.Height", "-2147483648") + prop("ShowPosText", "true") + prop("PosTextSuffix", "\u00e9\u20ac")
    + draw(64, 32, 0, 0),
    # The marquee through the loop: speed changes, size changes mid-cycle.
    "marquee-loop": b"\0" + bounds(0, 2, 100, 10) + op("MarqueeSpeed", b"\x01") + op("Marquee", boolean(True))
    + b"".join(op("Pump", b"\x01") for _ in range(20)) + op("MarqueeSize", b"\x00") + op("Ticks", b"\xff")
    + op("MarqueeSize", b"\xff") + op("MarqueeFade", b"\xc8") + op("Ticks", b"\xff") + op("MarqueeSpeed", b"\x00")
    + op("Pump", b"\xff") + op("MarqueeFade", b"\x64") + op("AltMode", boolean(True)) + draw(64, 12, 0, 0),
}


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
