"""Where a slide's text lines sit: the title, table rows, a chart's axes and legend.

Works on text lines with their boxes (left, top, width, height in the picture's pixels)
and, when known, each line's word height (the lower quartile of its words' heights: a
stray mark merged into a word only makes it taller), either sent by the kit or read
by the `tesseract` command's TSV output. The title is the
largest text near the top, joined across its lines; short text in a corner is a logo or a
footer. Lines directly under each other at the same size form one cell (a paragraph, a
label over two lines); cells side by side over three rows or more form a table.
"""

import re
import struct

# Bullet glyphs, and the letters Tesseract often reads a round bullet as.
BULLET = re.compile(r"^(?:[\u2022\u00b7\u2023\u25aa\u25e6\u25cf\u25cb\u25a0\u25a1\u25c6"
                    r"\u25ba\u25b6\u27a2\u2713\u2714\u2013\u2014*>»\-]+\s*"
                    r"|[eov©®«¢]\s+(?=[A-Z0-9]))")
NUMBERED = re.compile(r"^\d{1,2}[.)]\s+")
# A first word of marks (no digit, at most one letter before them) is a bullet however it
# was read: a check mark read as "¥", a triangle as ">", a disc as "." or "e@", a
# square as "m=". A list's "a)" is a mark too.
MARKS = re.compile(r"^[^\W\d_]?[^\w\s]{1,3}\s+(?=\w)")
BRACKETS = re.compile(r"[\[\]{}]")
ICON_MARKS = set("[]{}()|&@*~\u00a9\u00ae")
# Words a line of real text is made of: a number, a word of three or more letters, a
# short word written as one (capitalised or lower case, no brackets), or a code such as
# "Q3" or "1C". Icons read as text come out as "[eo]", "fe}", "BP".
REAL_WORD = re.compile(r"[-+\u2212]?[$€£]?[\d.,]+\s?[%kKmM]?|[^\W\d_]{3,}|[^\W\d_][^\W\d_A-Z]"
                       r"|[A-Z]{1,2}\d{1,2}|\d{1,2}[A-Z]{1,2}|[aAI]")
# A legend's colour swatch read as a letter in front of its label.
SWATCH_GLYPH = re.compile(r"^(?:[m■□@=§]|BH|HB|mm)\s+(?=[A-Z0-9])")
SEPARATORS = {"|", "||", "¦"}
NUMBER = re.compile(r"[-+\u2212]?[$€£]?[\d.,]+\s?[%kKmM]?")


def is_number(text):
    return NUMBER.fullmatch(text) is not None


def letter_count(text):
    return sum(1 for c in text if c.isalpha())


class Line:
    """One recognised line: its text without a bullet, whether it had one, its box and the
    word height (None when unknown)."""

    def __init__(self, text, box=None, order=0, word_height=None):
        glyph = SWATCH_GLYPH.match(text)
        if glyph:
            text = text[glyph.end():]
        marked = BULLET.match(text) or NUMBERED.match(text) or MARKS.match(text)
        self.text = text[marked.end():].strip() if marked else text
        self.marked = bool(marked)
        self.box = box
        self.order = order
        self.word_height = word_height

    @property
    def x(self):
        return self.box[0]

    @property
    def y(self):
        return self.box[1]

    @property
    def w(self):
        return self.box[2]

    @property
    def h(self):
        return self.box[3]

    @property
    def right(self):
        return self.box[0] + self.box[2]

    @property
    def bottom(self):
        return self.box[1] + self.box[3]


def valid_box(box):
    return (isinstance(box, list) and len(box) == 4
            and all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in box)
            and box[0] >= 0 and box[1] >= 0 and box[2] > 0 and box[3] > 0)


def valid_height(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and value > 0


def make_lines(texts, boxes=None, word_heights=None):
    """Lines from the request's texts; boxes only when every line has a valid one, word
    heights only with the boxes and when every line has one. A line without a letter or a
    digit (a stray mark, a mouse pointer read as ":") says nothing and is left out; nor
    does a line of unreadable symbols."""
    texts = [" ".join(t.split()) if isinstance(t, str) else "" for t in texts or []]
    if not (isinstance(boxes, list) and len(boxes) == len(texts)
            and all(valid_box(b) for b in boxes)):
        boxes = [None] * len(texts)
    if not (boxes and boxes[0] is not None and isinstance(word_heights, list)
            and len(word_heights) == len(texts) and all(map(valid_height, word_heights))):
        word_heights = [None] * len(texts)
    lines = [Line(t, b, i, h) for i, (t, b, h) in enumerate(zip(texts, boxes, word_heights))
             if t]
    return [line for line in lines
            if any(c.isalnum() for c in line.text) and not unreadable(line.text)]


def icon_like(part):
    """A word made only of letters and the marks icons are read as; digits only inside
    brackets ("[2]"). Code, dates and numbers ("<IfModule", "02/78", "%h") are not."""
    if BRACKETS.search(part):
        return all(c.isalnum() or c in ICON_MARKS for c in part)
    return all(c.isalpha() or c in ICON_MARKS for c in part)


def real_word(part):
    core = part.strip(".,:;!?\"'()")
    if BRACKETS.search(part) or not REAL_WORD.fullmatch(core):
        return False
    # "fe)" is an icon's edge; "(governments" a word in parentheses.
    return part.count("(") == part.count(")") or letter_count(core) >= 3


def unreadable(text):
    """A line of two or more words that look like icons, fewer than half of them words,
    and either none of three letters or half of them with brackets: a row of small icons
    read as letters ("Ou BP WN", "fe] [2] [el () fel", "fe] [e] fe) fl"), not something on
    the slide to say; "UX and AI" is a line of words."""
    parts = text.split()
    if len(parts) < 2 or not all(map(icon_like, parts)):
        return False
    real = [part for part in parts if real_word(part)]
    if 2 * len(real) >= len(parts):
        return False
    bracketed = sum(1 for part in parts if BRACKETS.search(part))
    return 2 * bracketed >= len(parts) or not any(letter_count(part) >= 3 for part in real)


def has_boxes(lines):
    return bool(lines) and all(line.box is not None for line in lines)


def png_size(path):
    """(width, height) from a PNG file's header, or None."""
    try:
        with open(path, "rb") as stream:
            head = stream.read(24)
    except OSError:
        return None
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    width, height = struct.unpack(">II", head[16:24])
    return (width, height) if width and height else None


def split_at_gaps(words):
    """Words (text, left, top, width, height) of one line, cut where a wide gap parts them:
    table cells and chart labels on one height are separate lines. Each piece is its text,
    its box and its word height, the lower quartile of its words' heights."""
    segments = []
    for word in words:
        if word[0] in SEPARATORS:
            segments.append([])
            continue
        if segments and segments[-1]:
            last = segments[-1][-1]
            gap = word[1] - (last[1] + last[3])
            if gap <= 1.2 * max(word[4], last[4]):
                segments[-1].append(word)
                continue
        segments.append([word])
    result = []
    for segment in filter(None, segments):
        left, top = min(w[1] for w in segment), min(w[2] for w in segment)
        right = max(w[1] + w[3] for w in segment)
        bottom = max(w[2] + w[4] for w in segment)
        heights = sorted(w[4] for w in segment)
        result.append((" ".join(w[0] for w in segment), [left, top, right - left, bottom - top],
                       heights[(len(heights) - 1) // 4]))
    return result


def lines_from_tsv(tsv):
    """Texts, boxes and word heights of the text lines in the `tesseract … tsv` output."""
    lines, current = [], None
    for row in tsv.splitlines()[1:]:
        fields = row.split("\t")
        if len(fields) < 12 or fields[0] != "5" or not fields[11].strip():
            continue
        key = tuple(fields[1:5])
        if key != current:
            current = key
            lines.append([])
        lines[-1].append((fields[11].strip(), *(int(v) for v in fields[6:10])))
    pieces = [piece for words in lines for piece in split_at_gaps(words)]
    return [p[0] for p in pieces], [p[1] for p in pieces], [p[2] for p in pieces]


def in_corner(line, width, height):
    """Short text near a corner: a logo, a page number or a footer."""
    short = len(line.text.split()) <= 3
    side = line.right < 0.22 * width or line.x > 0.78 * width
    edge = line.y < 0.12 * height or line.bottom > 0.9 * height
    footer = line.y > 0.92 * height and line.h < 0.03 * height
    return (short and side and edge) or footer


def header_logo(lines, width, height):
    """Text against the top edge that reaches the right edge from right of the middle,
    with the lines set directly under it on that side: a name and motto in a header band.
    Titles keep a margin from the top edge; a short logo in a corner is `in_corner`."""
    right_side = [line for line in lines if line.x > 0.4 * width]
    logo = [line for line in right_side if line.y < 0.05 * height and line.right > 0.9 * width]
    for line in sorted(right_side, key=lambda l: l.y):
        if line not in logo and any(line.y > top.y and line.y - top.bottom < 0.8 * top.h
                                    and horizontal_overlap(line, top) > 0 for top in logo):
            logo.append(line)
    return logo


def horizontal_overlap(a, b):
    return min(a.right, b.right) - max(a.x, b.x)


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if values else 0


def similar_size(line, other):
    """Whether two lines are set at about the same size: by their boxes, or by their word
    heights when those are nearly equal, since a stray glyph (a mouse pointer resting under
    a word) stretches a word's box and with it the line's. The words must agree closely:
    capitals measure taller than lower-case words of the same size."""
    if 0.7 * other.h <= line.h <= 1.45 * other.h:
        return True
    heights = (line.word_height, other.word_height)
    return None not in heights and min(heights) >= 0.85 * max(heights)


def title_lines(lines, width, height):
    """The topmost large text in the top part, joined with its lines of the same size.

    Large is a line taller than most; a slide whose title is no larger than its body has
    its topmost line as the title unless that is a bullet point. Boxes much taller than
    wide are a picture's texture read as text.
    """
    text_lines = [line for line in lines if line.w >= 2 * line.h]
    candidates = [line for line in text_lines if line.y < 0.45 * height
                  and letter_count(line.text) >= 2 and not in_corner(line, width, height)]
    if not candidates:
        return []
    usual = median(line.h for line in text_lines)
    large = [line for line in candidates if line.h >= 1.15 * usual]
    first = min(large or candidates, key=lambda l: l.y)
    if first.marked and not large:
        return []
    group = [first]
    ordered = sorted(text_lines, key=lambda l: l.y)
    for direction in (ordered, ordered[::-1]):
        edge = first
        for line in direction:
            below = line.y > edge.y
            if line in group or below != (direction is ordered):
                continue
            gap = line.y - edge.bottom if below else edge.y - line.bottom
            if gap > 0.8 * edge.h:
                break
            if (similar_size(line, first) and not line.marked
                    and horizontal_overlap(line, edge) > 0):
                group.append(line)
                edge = line
    return sorted(group, key=lambda l: l.y)


def joined(texts):
    result = ""
    for text in texts:
        if result.endswith("-") and result[-2:-1].isalpha() and text[:1].islower():
            result = result[:-1] + text
        else:
            result = (result + " " + text).strip()
    return result


class Cell:
    """Lines directly under each other at the same size: a paragraph, a label, a table cell."""

    def __init__(self, line):
        self.lines = [line]

    @property
    def x(self):
        return min(line.x for line in self.lines)

    @property
    def right(self):
        return max(line.right for line in self.lines)

    @property
    def y(self):
        return self.lines[0].y

    @property
    def bottom(self):
        return self.lines[-1].bottom

    @property
    def h(self):
        return self.lines[0].h

    @property
    def text(self):
        return joined(line.text for line in self.lines)

    def continues_with(self, line):
        last = self.lines[-1]
        size = max(line.h, last.h)
        if not 0.7 <= line.h / last.h <= 1.45:
            return False
        if not -0.3 * size <= line.y - last.bottom <= 0.5 * size:
            return False
        overlap = min(line.right, self.right) - max(line.x, self.x)
        aligned = self.x - 0.5 * size <= line.x <= self.x + 3 * size
        return overlap > 0.4 * min(line.w, self.right - self.x) or (aligned and overlap > 0)


def cells_of(lines):
    cells = []
    for line in sorted(lines, key=lambda l: (l.y, l.x)):
        for cell in cells:
            if cell.continues_with(line):
                cell.lines.append(line)
                break
        else:
            cells.append(Cell(line))
    return cells


def rows_of(cells):
    """Cells whose heights overlap, left to right; rows top to bottom."""
    rows = []
    for cell in sorted(cells, key=lambda c: c.y):
        if rows:
            row = rows[-1]
            top, bottom = min(c.y for c in row), max(c.bottom for c in row)
            middle = (cell.y + min(cell.bottom, cell.y + 2 * cell.h)) / 2
            if top <= middle <= bottom or cell.y < bottom - 0.5 * cell.h:
                row.append(cell)
                continue
        rows.append([cell])
    return [sorted(row, key=lambda c: c.x) for row in rows]


def separated(row):
    return all(b.x - a.right > 0.8 * min(a.h, b.h) for a, b in zip(row, row[1:]))


def find_table(cells, width):
    """The longest run of three or more rows with two or more cells in aligned columns."""
    rows = rows_of(cells)
    best = []
    run = []
    for row in rows + [[]]:
        columns = run[0] if run else None
        fits = len(row) >= 2 and separated(row) and (
            columns is None or (abs(row[0].x - columns[0].x) < 0.06 * width
                                and len(row) <= len(max(run, key=len)) + 1))
        if fits:
            run.append(row)
            continue
        if len(run) > len(best):
            best = run
        run = [row] if len(row) >= 2 and separated(row) else []
    return best if len(best) >= 3 else []
