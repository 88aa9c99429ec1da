"""The menu check's reading of window dumps (scripts/menu_check.sh):
  band DUMP      prints a checksum of the band where the menu's state text stands (GUI 960 x 540:
                 x 180-780, y 292-382), which the breathing logo above it never reaches;
  shows DUMP     prints 1 when that band holds text (more than one colour), else 0;
  png DUMP FILE  writes the dump as a PNG (drive_check.py's converter)."""
import hashlib
import struct
import sys

from drive_check import xwd_to_png

BAND = (180, 292, 600, 90)  # x, y, width, height


def band_rows(src):
    data = open(src, 'rb').read()
    h = struct.unpack('>25I', data[:100])
    header_size, width, height, stride, colours = h[0], h[4], h[5], h[12], h[19]
    pixels = data[header_size + 12 * colours:]
    x, y, w, hh = BAND
    for row in range(y, min(y + hh, height)):
        start = row * stride + 4 * x
        yield pixels[start:start + 4 * min(w, width - x)]


def band(src):
    digest = hashlib.md5()
    for row in band_rows(src):
        digest.update(row)
    return digest.hexdigest()


def shows_text(src):
    colours = set()
    for row in band_rows(src):
        colours.update(row[i:i + 4] for i in range(0, len(row), 4))
        if len(colours) > 1:
            return True
    return False


if __name__ == '__main__':
    if sys.argv[1] == 'band':
        print(band(sys.argv[2]))
    elif sys.argv[1] == 'shows':
        print(1 if shows_text(sys.argv[2]) else 0)
    else:
        xwd_to_png(sys.argv[2], sys.argv[3])
