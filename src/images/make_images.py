#!/usr/bin/env python3
"""Draws the program's pictures as 16-colour XPM files:
mainicon.xpm (32x32, the icon MAINICON) and analyse.xpm (16x16, the glyph of
"&Analyse"). Run it from this directory; the output is checked in."""

# The 16 colours of the standard palette.
PALETTE = {
    'k': '#000000', 'r': '#800000', 'G': '#008000', 'o': '#808000',
    'n': '#000080', 'p': '#800080', 't': '#008080', '.': '#C0C0C0',
    'd': '#808080', 'R': '#FF0000', 'g': '#00FF00', 'y': '#FFFF00',
    'b': '#0000FF', 'm': '#FF00FF', 'c': '#00FFFF', 'w': '#FFFFFF',
}

FONT = {  # 3x5 capitals and digits (N needs four columns)
    'T': ['###', '.#.', '.#.', '.#.', '.#.'],
    'A': ['.#.', '#.#', '###', '#.#', '#.#'],
    'R': ['##.', '#.#', '##.', '#.#', '#.#'],
    'N': ['#..#', '##.#', '#.##', '#..#', '#..#'],
    'E': ['###', '#..', '##.', '#..', '###'],
    'L': ['#..', '#..', '#..', '#..', '###'],
    '3': ['###', '..#', '.##', '..#', '###'],
    '2': ['###', '..#', '###', '#..', '###'],
}


def write_xpm(name, rows):
    used = sorted({c for row in rows for c in row})
    width, height = len(rows[0]), len(rows)
    assert all(len(row) == width for row in rows), name
    with open(name + '.xpm', 'w') as f:
        f.write('/* XPM */\n')
        f.write('static const char *const %s_xpm[] = {\n' % name)
        f.write('"%d %d %d 1",\n' % (width, height, len(used)))
        for c in used:
            f.write('"%s c %s",\n' % (c, PALETTE[c]))
        f.write(',\n'.join('"%s"' % row for row in rows))
        f.write('\n};\n')


def text(grid, s, x, y, colour, scale=1):
    for ch in s:
        glyph = FONT[ch]
        for gy, line in enumerate(glyph):
            for gx, bit in enumerate(line):
                if bit == '#':
                    for dy in range(scale):
                        for dx in range(scale):
                            grid[y + gy * scale + dy][x + gx * scale + dx] = colour
        x += (len(glyph[0]) + 1) * scale


def main_icon():
    grid = [['k'] * 32 for _ in range(32)]
    # "TARNEL" in green along the top.
    text(grid, 'TARNEL', 4, 1, 'g')
    # A dark-red disc in the middle with a small many-coloured centre.
    cx, cy, radius = 15.5, 16.5, 8.6
    for y in range(32):
        for x in range(32):
            if (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2:
                grid[y][x] = 'r'
    centre = ['yRg', 'cwm', 'bRy']
    for dy, line in enumerate(centre):
        for dx, c in enumerate(line):
            grid[15 + dy][14 + dx] = c
    # "32" in yellow at the lower right.
    text(grid, '32', 23, 26, 'y')
    return [''.join(row) for row in grid]


ANALYSE = [
    # paper with a folded corner at the upper left ...
    '...kkkkkk.......',
    '..kdkwwwwk......',
    '.kddkwwwwk......',
    'kkkkkwwwwk......',
    'kwwwwwwwwk......',
    'kwkkkkkwwk......',
    'kwwwwwwwwk......',
    'kwkkkkwwwk.kkkk.',
    # ... a blue arrow pointing right, at a printer holding a sheet
    'kwwwwwwwwk.kwwk.',
    'kkkkkkkkkkkkwwkk',
    '.....b...kdddddk',
    '.....bb..kddddgk',
    'bbbbbbbb.kdddddk',
    '.....bb..kkkkkkk',
    '.....b...kwwwwk.',
    '.........kkkkkk.',
]

if __name__ == '__main__':
    write_xpm('mainicon', main_icon())
    write_xpm('analyse', ANALYSE)
