"""The drive check's reading of its run (scripts/drive_check.sh): the screenshots (drive_start.xwd
and drive.xwd) to PNG, the game's log lines checked, the figures printed. Exits 1 with the reasons
when a check fails."""
import math
import re
import struct
import sys
import zlib

ROPE_REACH = 110  # the longest rope (80) between anchors 13 and 5 pixels from the centres, and slack
MOVED = 200       # pixels the car and its package must have come from where they started
TOWN = (1, 2, 2, 14, 4 + 3 * 3)  # cars, packages, homes, big rocks, fences of the level-3 town


def xwd_to_png(src, dst):
    """A 32-bit ZPixmap window dump (xwd's own format) written as an RGB PNG."""
    data = open(src, 'rb').read()
    h = struct.unpack('>25I', data[:100])
    header_size, version, form, width, height = h[0], h[1], h[2], h[4], h[5]
    byte_order, bits, stride, masks, colours = h[7], h[11], h[12], h[14:17], h[19]
    if version != 7 or form != 2 or bits != 32:
        raise ValueError(f'unsupported dump: version {version}, format {form}, {bits} bits a pixel')
    pixels = data[header_size + 12 * colours:]
    if len(pixels) < stride * height:
        raise ValueError('the dump is cut short')
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    order = '<' if byte_order == 0 else '>'
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for p in struct.unpack_from(f'{order}{width}I', pixels, y * stride):
            rows += bytes((p & m) >> s for m, s in zip(masks, shifts))

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    with open(dst, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(bytes(rows), 6)) + chunk(b'IEND', b''))


def parse(log):
    """The objDriveStart lines: one dict per line, numbers as floats, positions as pairs."""
    lines = []
    for text in log.splitlines():
        if not text.startswith('drive: '):
            continue
        fields = dict(f.split('=', 1) for f in text[7:].split())
        line = {}
        for key, value in fields.items():
            if ',' in value:
                line[key] = tuple(float(v) for v in value.split(','))
            elif value != 'none':
                line[key] = float(value)
        lines.append(line)
    return lines


def check(lines):
    """The reasons the run fails the check; empty when it passes."""
    if len(lines) < 6:
        return [f'only {len(lines)} log lines of the drive']
    problems = []
    first = lines[0]
    # A level-3 town: two orders, so two homes and two packages, 14 big rocks; the border's four
    # fences and three on each yard (the restaurant's and the homes').
    scene = tuple(first.get(k) for k in ('cars', 'packages', 'homes', 'bigrocks', 'fences'))
    if scene != TOWN:
        problems.append(f'the scene holds cars, packages, homes, big rocks, fences = {scene}, not {TOWN}')
    if not first.get('enemies'):
        problems.append('no enemy car came in when the deliveries began')
    if not first.get('trails'):
        problems.append('no trail follows the car or the packages')
    if not any(l.get('forward') == 1 and l.get('turn') == 0 for l in lines):
        problems.append('the W key never drove the car forward')
    if not any(l.get('turn') == 1 for l in lines):
        problems.append('the D key never turned the car')
    if not any(l.get('forward') == 1 and abs(l.get('turn', 0) + 0.7) < 1e-3 for l in lines):
        problems.append("the pad's right trigger and left stick never drove the car")
    if not any(l.get('boosts', 3) < 3 for l in lines):
        problems.append("the pad's X button never spent a boost")
    start = first['car']
    if max(math.dist(l['car'], start) for l in lines) < MOVED:
        problems.append('the car did not move')
    rope = first.get('rope')
    if rope is None:
        problems.append('no package on the rope at the start')
    else:
        for l in lines:
            if l.get('rope') != rope:
                problems.append(f"step {l['step']:.0f}: the first package left the rope")
            elif l['distance'] > ROPE_REACH:
                problems.append(f"step {l['step']:.0f}: the package is {l['distance']} pixels from the car")
        if max(math.dist(l['package'], first['package']) for l in lines if 'package' in l) < MOVED:
            problems.append('the package on the rope was not pulled along')
    return problems


def main(out):
    log = open(f'{out}/drive.log', errors='replace').read()
    figures = [l for l in log.splitlines() if l.startswith('drive-check: ')]
    problems = check(parse(log))
    for shot in ('drive_start', 'drive'):
        try:
            xwd_to_png(f'{out}/{shot}.xwd', f'{out}/{shot}.png')
        except (OSError, ValueError) as e:
            problems.append(f'no screenshot {shot}: {e}')
    if not figures:
        problems.append('no frame-time figures')
    for l in figures:
        print(l)
    print(f'drive-check: screenshots {out}/drive_start.png (the start) and {out}/drive.png (driving)')
    for p in problems:
        print('drive-check: FAILED:', p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
