"""The built-in describer engine ("ocr"): describes a slide from its text.

It reads a slide the way a person would to a listener: the title, then the points in
order, with counts, tables row by row and a chart's axes and legend; verbosity decides
how much is read. The text comes from the lines the kit recognised (with their boxes when
the kit sends them) or, without them, from the `tesseract` command. With Pillow it adds
simple visual facts (dark or light, a large picture or chart) and the colours of a legend.
Asked for changes only, it says what was added to the slide it described last.
"""

import os
import re
import shutil
import subprocess
import time
import unicodedata

import orvanta_colours
import orvanta_layout as layout
import orvanta_phrases as phrases
from orvanta_layout import is_number
from orvanta_log import logger

try:
    from PIL import Image
except ImportError:  # Pillow is optional
    Image = None

MODEL_NAME = "ocr"
MINIMUM_CHARACTERS = 40
STANDARD_POINT_LIMIT = 8
NO_TEXT = phrases.ENGLISH["no_text"]
GRID_WIDTH = 64
GRID_HEIGHT_LIMIT = 256
TESSDATA_FOLDERS = ["/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata"]
# Tesseract's names of the languages a user may have, by their two-letter code.
TESSERACT_LANGUAGES = {"de": "deu", "fr": "fra", "es": "spa", "it": "ita", "nl": "nld",
                       "pt": "por", "pl": "pol", "sv": "swe", "da": "dan", "fi": "fin",
                       "nb": "nor", "cs": "ces", "tr": "tur", "ru": "rus"}
STOP_WORDS = set("a an and are as at be by does do for from how i in is it its me of on or "
                 "say says slide tell that the this to was what when where which who why "
                 "with you your".split())


log = logger("orvanta_builtin")


def sentence(text):
    text = text.strip()
    return text if text[-1:] in ".!?:;" else text + "."


class Slide:
    """A slide's text: title, points in order, short labels, and what the layout shows."""

    def __init__(self, title, points, labels, table=None, axis=None, bottom=None, legend=None,
                 corners=None):
        self.title = title
        self.points = points
        self.labels = labels
        self.table = table or []  # rows of cell texts
        self.axis = axis  # (lowest, highest) of a chart's vertical axis
        self.bottom = bottom or []  # labels along a chart's horizontal axis
        self.legend = legend or []  # (label, colour name or None)
        self.corners = corners or []

    @property
    def empty(self):
        return not (self.title or self.points or self.labels or self.table or self.legend
                    or self.bottom or self.corners)


def is_label(text, graphic):
    """Numbers always; with a picture or chart on the slide, any short phrase."""
    if is_number(text):
        return True
    return graphic and len(text) <= 40 and len(text.split()) <= 6 and text[-1:] not in ".!?:"


def structure(lines, graphic=False, boxes=None, size=None, colours=None, word_heights=None):
    """The slide's parts: by layout when every line has a box, else by reading order."""
    found = layout.make_lines(lines, boxes, word_heights)
    if size and layout.has_boxes(found):
        return structure_by_layout(found, graphic, size, colours)
    return structure_by_order(found, graphic)


def split_label(text):
    """"North South East West" read off a chart's axis is four labels. Without boxes this
    is the only way to tell; with boxes, wide gaps part labels and a label's words stay."""
    parts = text.split()
    if len(parts) > 1 and all(p[:1].isupper() or is_number(p) for p in parts):
        return parts
    return [text]


def structure_by_order(found, graphic):
    """Title first, then points (wrapped lines joined), labels of charts apart."""
    if not found:
        return Slide(None, [], [])
    title = None
    first = found[0]
    if not first.marked and len(first.text) <= 100 and not is_number(first.text):
        title = first.text
        found = found[1:]
    points = []
    labels = []
    for line in found:
        if not line.marked and is_label(line.text, graphic):
            labels.extend(split_label(line.text))
            continue
        continues = (points and not line.marked and line.text[:1].islower()
                     and points[-1][-1:] not in ".!?:")
        if continues:
            points[-1] = points[-1] + " " + line.text
        else:
            points.append(line.text)
    return Slide(title, points, labels)


def cell_points(cell):
    """A cell's points: a marked line starts one; a wrapped line continues the last."""
    points = []
    right = cell.right
    previous = None
    for line in cell.lines:
        wrapped = previous is not None and (
            line.text[:1].islower()
            or previous.right >= right - max(3 * line.h, 0.12 * (right - cell.x)))
        if points and not line.marked and wrapped and points[-1][-1:] not in ".!?:":
            points[-1] = layout.joined([points[-1], line.text])
        else:
            points.append(line.text)
        previous = line
    return points


def vertical_axis(cells):
    """A column of three or more numbers, one above the other: a chart's value axis."""
    numbers = [c for c in cells if len(c.lines) == 1 and is_number(c.text)]
    best = []
    for anchor in numbers:
        column = [c for c in numbers if abs(c.right - anchor.right) < 0.6 * anchor.h]
        if len(column) > len(best) and len({round(c.y / c.h) for c in column}) == len(column):
            best = column
    if len(best) < 3:
        return None, []
    values = [float(c.text.replace("\u2212", "-").replace(",", "").rstrip("%kKmM")
                    .lstrip("$€£+") or 0) for c in sorted(best, key=lambda c: c.y)]
    top, bottom = sorted(best, key=lambda c: c.y)[0], sorted(best, key=lambda c: c.y)[-1]
    if values[0] < values[-1]:
        top, bottom = bottom, top
    return (bottom.text, top.text), best


def legend_swatches(cell, colours):
    """The colour left of each of a cell's labels, or None unless every label has one.
    Looking at the picture costs time, so labels are checked first."""
    if not colours or not all(is_label(line.text, True) for line in cell.lines):
        return None
    swatches = []
    for line in cell.lines:
        swatch = colours(line.box)
        if not swatch:
            return None
        swatches.append(swatch)
    return swatches


def structure_by_layout(found, graphic, size, colours):
    width, height = size
    corners = [line for line in found if layout.in_corner(line, width, height)]
    rest = [line for line in found if line not in corners]
    logo = layout.header_logo(rest, width, height)
    if len(logo) < len(rest):  # a logo alone on a slide is all there is to read
        corners += logo
        rest = [line for line in rest if line not in logo]
    heading = layout.title_lines(rest, width, height)
    cells = layout.cells_of([line for line in rest if line not in heading])
    table = layout.find_table(cells, width)
    in_table = {id(cell) for row in table for cell in row}
    cells = sorted((c for c in cells if id(c) not in in_table), key=lambda c: c.lines[0].order)
    legend, others = [], []
    for cell in cells:
        swatches = legend_swatches(cell, colours)
        if swatches:
            legend.extend(zip((line.text for line in cell.lines), swatches))
        else:
            others.append(cell)
    graphic = graphic or bool(legend)
    points, label_cells = [], []
    for cell in others:
        if not any(line.marked for line in cell.lines) and is_label(cell.text, graphic):
            label_cells.append(cell)
        else:
            points.extend(cell_points(cell))
    axis, axis_cells = vertical_axis(label_cells) if graphic else (None, [])
    label_cells = [c for c in label_cells if c not in axis_cells]
    bottom = []
    if axis_cells or legend:
        lowest = max((c.bottom for c in axis_cells), default=0)
        rows = layout.rows_of([c for c in label_cells if not is_number(c.text)])
        for row in reversed(rows):
            if len(row) >= 2 and row[0].y >= lowest - 2 * row[0].h:
                bottom = row
                break
    labels = [c.text for c in label_cells if c not in bottom]
    return Slide(layout.joined(line.text for line in heading) or None, points, labels,
                 table=[[cell.text for cell in row] for row in table], axis=axis,
                 bottom=[c.text for c in bottom], legend=legend,
                 corners=[line.text for line in corners if layout.letter_count(line.text) >= 2])


def load_picture(path):
    """The picture as RGB, read once for every look at it; None without Pillow."""
    if Image is None:
        return None
    try:
        with Image.open(path) as picture:
            picture.load()
            return picture if picture.mode == "RGB" else picture.convert("RGB")
    except Exception as error:
        log("could not read the picture: {}".format(error))
        return None


def visual_facts(picture):
    """Brightness and large colourful areas (pictures, charts), or None without a picture."""
    if picture is None:
        return None
    width = GRID_WIDTH
    height = round(picture.height * width / max(1, picture.width))
    height = min(GRID_HEIGHT_LIMIT, max(1, height))
    small = picture.resize((width, height), Image.BOX)
    pixels = list(small.getdata())
    luma = sum(0.299 * r + 0.587 * g + 0.114 * b for r, g, b in pixels) / len(pixels)
    counts = {}
    for r, g, b in pixels:
        key = (r // 32, g // 32, b // 32)
        counts[key] = counts.get(key, 0) + 1
    background = max(counts, key=counts.get)
    background = tuple(c * 32 + 16 for c in background)
    graphic = []
    for index, (r, g, b) in enumerate(pixels):
        distance = abs(r - background[0]) + abs(g - background[1]) + abs(b - background[2])
        if distance > 90 and max(r, g, b) - min(r, g, b) > 50:
            graphic.append((index % width, index // width))
    share = len(graphic) / len(pixels)
    facts = {"dark": luma < 100, "light": luma > 160, "graphic_share": share}
    if graphic:
        x = sum(p[0] for p in graphic) / len(graphic) / width
        y = sum(p[1] for p in graphic) / len(graphic) / height
        facts["graphic_place"] = ("on the left" if x < 0.4 else "on the right" if x > 0.6
                                  else "at the top" if y < 0.4 else "at the bottom" if y > 0.6
                                  else "in the middle")
    return facts


def tesseract_languages(language):
    """The user's language when its Tesseract data is installed, then English; the first
    language leads, and only a leading German reads umlauts reliably."""
    names = ["eng"]
    code = language.replace("_", "-").split("-")[0].lower() if isinstance(language, str) else ""
    extra = TESSERACT_LANGUAGES.get(code)
    if extra and any(os.path.exists(os.path.join(folder, extra + ".traineddata"))
                     for folder in TESSDATA_FOLDERS):
        names.insert(0, extra)
    return "+".join(names)


def read_text(path, language=None):
    """Lines, their boxes and word heights read by the `tesseract` command; empty when
    unavailable."""
    program = shutil.which("tesseract")
    if program is None:
        log("the tesseract command is not installed; no text can be read")
        return [], [], []
    try:
        done = subprocess.run([program, path, "stdout", "-l", tesseract_languages(language),
                               "tsv"], capture_output=True, timeout=60, check=False)
    except (OSError, subprocess.TimeoutExpired) as error:
        log("tesseract failed: {}".format(error))
        return [], [], []
    if done.returncode != 0:
        log("tesseract failed: " + done.stderr.decode("utf-8", "replace").strip())
        return [], [], []
    return layout.lines_from_tsv(done.stdout.decode("utf-8", "replace"))


def point_sentences(table, points):
    result = []
    for index, point in enumerate(points):
        ordinals = table["ordinals"]
        lead = ordinals[index] if index < len(ordinals) else table["point_n"].format(index + 1)
        result.append("{}: {}".format(lead, sentence(point)))
    return result


def graphic_sentence(facts, table=phrases.ENGLISH):
    if not facts or facts.get("graphic_share", 0) < 0.08:
        return None
    percent = max(10, int(round(facts["graphic_share"] * 10)) * 10)
    place = facts.get("graphic_place", "in the middle").split()[-1]
    return table["graphic"].format(percent, table["places"].get(place, place))


def chart_sentences(table, slide, verbosity):
    parts = []
    if slide.axis:
        parts.append(table["vertical_axis"].format(*slide.axis))
    if slide.bottom:
        parts.append(table["horizontal_axis"].format(phrases.listing(table, slide.bottom)))
    if slide.legend:
        entries = [table["legend_entry"].format(label, table["colours"].get(colour, colour))
                   if isinstance(colour, str) else label for label, colour in slide.legend]
        parts.append(table["legend"].format(phrases.listing(table, entries)))
    if slide.labels:
        labels = slide.labels if verbosity == "detailed" else slide.labels[:12]
        parts.append(table["labels"].format(phrases.listing(table, labels)))
    return parts


def table_sentences(table, rows, verbosity):
    columns = max(len(row) for row in rows)
    parts = [table["table"].format(phrases.count(table, len(rows), "row"),
                                   phrases.count(table, columns, "column"))]
    shown = rows if verbosity == "detailed" else rows[:STANDARD_POINT_LIMIT]
    for index, row in enumerate(shown):
        parts.append(table["table_row"].format(index + 1, ", ".join(c.rstrip(".") for c in row)))
    return parts


def brief(table, slide, graphic):
    subject = (table["brief_subject_titled"].format(slide.title) if slide.title
               else table["brief_subject"])
    if slide.points:
        return table["brief_points"].format(subject, phrases.count(table, len(slide.points),
                                                                   "point"),
                                            sentence(slide.points[0]))
    if slide.table:
        return table["brief_table"].format(
            subject, phrases.count(table, len(slide.table), "row"),
            phrases.count(table, max(len(r) for r in slide.table), "column"))
    labels = slide.bottom + [label for label, _ in slide.legend] + slide.labels
    if labels:
        kind = table["brief_chart_or_picture"] if graphic else table["brief_diagram"]
        return table["brief_labels"].format(subject, kind, phrases.listing(table, labels[:6]))
    if graphic:
        return table["brief_graphic"].format(subject)
    return subject + "."


def compose(slide, verbosity, facts=None, language=None):
    table = phrases.phrases(language)
    parts = []
    graphic = graphic_sentence(facts, table)
    if slide.empty:
        parts.append(table["no_text"])
    elif verbosity == "brief":
        parts.append(brief(table, slide, graphic))
    else:
        if slide.title:
            parts.append(table["titled"].format(slide.title))
        points = slide.points
        if verbosity != "detailed":
            points = points[:STANDARD_POINT_LIMIT]
        if slide.points:
            parts.append(table["has"].format(phrases.count(table, len(slide.points), "point")))
            parts.extend(point_sentences(table, points))
            if len(points) < len(slide.points):
                parts.append(table["and_more"].format(
                    phrases.count(table, len(slide.points) - len(points), "more_point")))
        if slide.table:
            parts.extend(table_sentences(table, slide.table, verbosity))
        if graphic:
            parts.append(graphic)
        parts.extend(chart_sentences(table, slide, verbosity))
        # Text only in the corners is still text the listener should hear.
        if slide.corners and (verbosity == "detailed" or not parts):
            parts.append(table["edges"].format(phrases.listing(table, slide.corners)))
    if verbosity == "detailed" and facts:
        if facts.get("dark"):
            parts.append(table["dark"])
        elif facts.get("light"):
            parts.append(table["light"])
    text = " ".join(parts).strip() or table["no_text"]
    if shown_length(text) < MINIMUM_CHARACTERS:
        text += table["nothing_else"]
    return text


def shown_length(text):
    """The length the application checks: no surrounding space, a letter with its accents
    counted once. The engine's own answers never fall under the minimum."""
    return sum(1 for c in text.strip() if not unicodedata.combining(c))


def same_text(a, b):
    return words(a or "") == words(b or "")


def added_points(before, after):
    """The points `after` adds to `before` when it keeps its title and all its points."""
    if before is None or before.empty or not before.title or not same_text(before.title,
                                                                           after.title):
        return []
    if before.table != after.table or len(after.points) <= len(before.points):
        return []
    kept = iter(after.points)
    if not all(any(same_text(old, new) for new in kept) for old in before.points):
        return []
    remaining = list(after.points)
    for old in before.points:
        index = next(i for i, new in enumerate(remaining) if same_text(old, new))
        del remaining[index]
    return remaining


def changes_text(slide, added, language):
    table = phrases.phrases(language)
    """What a reveal added, or None when that is too short to stand as a description."""
    text = table["added"].format(slide.title, " ".join(sentence(p) for p in added))
    if shown_length(text) < MINIMUM_CHARACTERS:
        text += table["no_other_change"]
    return text if shown_length(text) >= MINIMUM_CHARACTERS else None


class Memory:
    """The slide described last, for saying only what a reveal added."""

    def __init__(self):
        self.slide = None


def slide_of(request, path):
    """The request's recognised lines (or the picture's own) structured by layout."""
    picture = load_picture(path)
    facts = visual_facts(picture)
    size = layout.png_size(path)
    if request.get("use_ocr") is True:
        texts, boxes = request.get("ocr_lines"), request.get("ocr_line_boxes")
        heights = request.get("ocr_line_word_heights")
    else:
        texts, boxes, heights = read_text(path, request.get("language"))
    colours = orvanta_colours.SwatchReader(picture) if size and picture else None
    graphic = graphic_sentence(facts) is not None
    return structure(texts, graphic, boxes, size, colours, heights), facts, texts


def describe(request, memory=None):
    started = time.monotonic()
    verbosity = request.get("verbosity")
    if verbosity not in ("brief", "standard", "detailed"):
        verbosity = "standard"
    language = request.get("language")
    slide, facts, texts = slide_of(request, request["image_path"])
    reply = {"ok": True, "model_used": MODEL_NAME,
             "ocr_grounded": request.get("use_ocr") is True and bool(texts),
             "grounding_dropped": False}
    added = []
    if memory is not None:
        if request.get("changes_only") is True:
            added = added_points(memory.slide, slide)
        memory.slide = slide
    changes = changes_text(slide, added, language) if added else None
    if changes:
        reply["text"] = changes
        reply["changes_only"] = True
    else:
        reply["text"] = compose(slide, verbosity, facts, language)
    reply.update({"generation_ms": int((time.monotonic() - started) * 1000), "rung_index": 0,
                  "rungs_tried": 1})
    return reply


def words(text):
    return [w for w in re.findall(r"[^\W_]+", text.lower()) if w not in STOP_WORDS]


def answer(question, slide):
    if slide.empty:
        return "I cannot answer that: the picture shows no readable text."
    asked = question.lower()
    if "title" in asked or "about" in asked.split():
        if slide.title:
            return 'The slide is titled "{}".'.format(slide.title)
    if re.search(r"how many (points|bullets|items)", asked):
        return "The slide has {}.".format(phrases.count(phrases.ENGLISH, len(slide.points),
                                                        "point"))
    wanted = set(words(question))
    candidates = (([slide.title] if slide.title else []) + slide.points
                  + [", ".join(row) for row in slide.table] + slide.bottom
                  + [label for label, _ in slide.legend] + slide.labels)
    scored = [(len(wanted & set(words(line))), line) for line in candidates]
    best = max(score for score, _ in scored) if scored else 0
    if best == 0:
        heading = ' titled "{}"'.format(slide.title) if slide.title else ""
        return ("The text on the slide does not answer that. The slide{} reads: {}".format(
            heading, " ".join(sentence(line) for line in candidates[:6])))
    matches = [line for score, line in scored if score == best][:3]
    return "The slide says: " + " ".join(sentence(line) for line in matches)


def ask(request):
    started = time.monotonic()
    request = dict(request, use_ocr=False)
    slide = slide_of(request, request["image_path"])[0]
    return {
        "ok": True,
        "text": answer(request.get("question", ""), slide),
        "model_used": MODEL_NAME,
        "generation_ms": int((time.monotonic() - started) * 1000),
        "rung_index": 0,
        "rungs_tried": 1,
    }
