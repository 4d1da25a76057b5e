#!/usr/bin/env python3
"""Draws the backup folder's picture: writes backup_folder/FOLDER_ICO (written as git_folder.ico), one 128 x 128 image
with 32 bits per pixel (67,646 bytes). Run it again after changing the drawing."""
import math
import struct
from pathlib import Path

SIZE = 128


def inside_rounded(x, y, left, top, right, bottom, radius):
    if not (left <= x < right and top <= y < bottom):
        return False
    cx = min(max(x, left + radius), right - radius - 1)
    cy = min(max(y, top + radius), bottom - radius - 1)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def pixel(x, y):
    """BGRA of the picture at (x, y), y counted from the top."""
    # The branch mark: three dots joined by lines, in Git's orange-red, on the folder's front.
    dots = [(52, 70), (52, 104), (80, 86)]
    for dx, dy in dots:
        if (x - dx) ** 2 + (y - dy) ** 2 <= 49:
            return (36, 80, 240, 255)
    if abs(x - 52) <= 2 and 70 <= y <= 104:
        return (36, 80, 240, 255)
    # the line from the lower dot to the right one
    t = ((x - 52) * 28 + (y - 104) * -18) / (28 * 28 + 18 * 18)
    if 0 <= t <= 1:
        px, py = 52 + 28 * t, 104 - 18 * t
        if math.hypot(x - px, y - py) <= 2.5:
            return (36, 80, 240, 255)
    # The folder: a tab, a back and a lighter front.
    if inside_rounded(x, y, 8, 40, 120, 118, 8):
        shade = 30 - (y - 40) // 4
        return (40 + shade, 190 + shade // 2, 250, 255)
    if inside_rounded(x, y, 8, 22, 60, 50, 7) or inside_rounded(x, y, 8, 30, 120, 60, 7):
        return (20, 150, 225, 255)
    return (0, 0, 0, 0)


def main():
    rows = []
    for y in range(SIZE - 1, -1, -1):  # bitmaps are stored bottom-up
        rows.append(b"".join(struct.pack("<4B", *pixel(x, y)) for x in range(SIZE)))
    pixels = b"".join(rows)
    mask = bytes(SIZE * SIZE // 8)  # the alpha channel decides; the AND mask is all clear
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = info + pixels + mask
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    icon = header + entry + image
    assert len(icon) == 67646, len(icon)
    (Path(__file__).parent / "backup_folder" / "FOLDER_ICO").write_bytes(icon)


if __name__ == "__main__":
    main()
