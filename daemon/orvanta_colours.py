"""The colour swatch left of a label: how a chart's legend is told from other labels.

A legend entry is a small block of one strong colour just left of its text, on the
slide's own background; text inside a coloured box has that colour behind it as well,
and a bullet is too small to count. Works on a Pillow picture; without Pillow no label
is a legend.
"""

import colorsys

MINIMUM_SHARE = 0.2


def colour_name(rgb):
    red, green, blue = (c / 255 for c in rgb)
    hue, lightness, saturation = colorsys.rgb_to_hls(red, green, blue)
    if saturation < 0.2 or max(rgb) - min(rgb) < 50:
        return "black" if lightness < 0.2 else "white" if lightness > 0.9 else "grey"
    degrees = hue * 360
    for limit, name in ((15, "red"), (40, "orange"), (70, "yellow"), (165, "green"),
                        (200, "teal"), (255, "blue"), (290, "purple"), (340, "pink")):
        if degrees < limit:
            return name
    return "red"


def dominant(counted):
    """The most common colour (in steps of 24) of (count, rgb) pairs, and its share."""
    counts = {}
    total = 0
    for number, (r, g, b) in counted:
        key = (r // 24, g // 24, b // 24)
        counts[key] = counts.get(key, 0) + number
        total += number
    key = max(counts, key=counts.get)
    return tuple(c * 24 + 12 for c in key), counts[key] / max(1, total)


def close(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) < 60


class SwatchReader:
    """`__call__(box)` names the swatch left of a box in an RGB picture, or None."""

    def __init__(self, picture):
        self.picture = picture

    def region(self, left, top, right, bottom):
        """The region's colours as (count, rgb) pairs: far fewer than its pixels."""
        left, top = max(0, int(left)), max(0, int(top))
        right = min(self.picture.width, int(right))
        bottom = min(self.picture.height, int(bottom))
        if right - left < 2 or bottom - top < 2:
            return []
        region = self.picture.crop((left, top, right, bottom))
        return region.getcolors(maxcolors=region.width * region.height)

    def __call__(self, box):
        # The swatch may lie left of the box or, read as a letter, at the box's left end;
        # a coloured label's own first letter covers too little of this strip to count.
        x, y, width, height = box
        swatch = self.region(x - 2.2 * height, y + 0.1 * height, x + 1.1 * height,
                             y + 0.9 * height)
        above = self.region(x, y - 0.35 * height, x + width, y - 0.1 * height)
        if not swatch or not above:
            return None
        behind, _ = dominant(above)
        marks = [(n, p) for n, p in swatch if not close(p, behind) and max(p) - min(p) > 60]
        if not marks:
            return None
        colour, share = dominant(marks)
        marked = sum(n for n, _ in marks)
        if share * marked / sum(n for n, _ in swatch) < MINIMUM_SHARE:
            return None
        return colour_name(colour)
