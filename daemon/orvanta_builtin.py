"""The built-in describer engine ("ocr"): describes a slide from its text.

It reads a slide the way a person would to a listener: the title, then the points in
order, with counts; verbosity decides how much is read. The text comes from the lines
the kit recognised or, without them, from the `tesseract` command. With Pillow it adds
simple visual facts (dark or light, a large picture or chart).
"""

import re
import shutil
import subprocess
import sys
import time

try:
    from PIL import Image
except ImportError:  # Pillow is optional
    Image = None

MODEL_NAME = "ocr"
MINIMUM_CHARACTERS = 40
STANDARD_POINT_LIMIT = 8
# The visual analysis grid is 64 cells wide; its height is bounded so a long, thin picture
# (1 x 20,000) costs no more than a tall slide would.
GRID_WIDTH = 64
GRID_HEIGHT_LIMIT = 256
NO_TEXT = "The shared picture shows no readable text."

NUMBER_WORDS = ["no", "one", "two", "three", "four", "five", "six", "seven", "eight",
                "nine", "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen",
                "sixteen", "seventeen", "eighteen", "nineteen", "twenty"]
ORDINALS = ["First", "Second", "Third", "Fourth", "Fifth", "Sixth", "Seventh", "Eighth",
            "Ninth", "Tenth"]

# Bullet glyphs, and the letters Tesseract often reads a round bullet as.
BULLET = re.compile(r"^(?:[\u2022\u00b7\u2023\u25aa\u25e6\u25cf\u25cb\u25a0\u25a1\u25c6"
                    r"\u25ba\u25b6\u27a2\u2713\u2714\u2013\u2014*>»\-]+\s*"
                    r"|[eo©®«]\s+(?=[A-Z0-9]))")
NUMBERED = re.compile(r"^\d{1,2}[.)]\s+")
STOP_WORDS = set("a an and are as at be by does do for from how i in is it its me of on or "
                 "say says slide tell that the this to was what when where which who why "
                 "with you your".split())


def log(message):
    print("orvanta_builtin: " + message, file=sys.stderr, flush=True)


def count_words(count, noun):
    word = NUMBER_WORDS[count] if count < len(NUMBER_WORDS) else str(count)
    return "{} {}{}".format(word, noun, "" if count == 1 else "s")


def sentence(text):
    text = text.strip()
    return text if text[-1:] in ".!?:;" else text + "."


class Slide:
    """A slide's text: title, points in order, and short labels (charts, diagrams)."""

    def __init__(self, title, points, labels):
        self.title = title
        self.points = points
        self.labels = labels

    @property
    def empty(self):
        return not (self.title or self.points or self.labels)


def clean_lines(lines):
    result = []
    for line in lines or []:
        if isinstance(line, str):
            text = " ".join(line.split())
            if text:
                result.append(text)
    return result


def is_number(text):
    return re.fullmatch(r"[$€£]?[\d.,]+\s?[%kKmM]?", text) is not None


def is_label(text, graphic):
    """Numbers always; with a picture or chart on the slide, any short phrase."""
    if is_number(text):
        return True
    return graphic and len(text) <= 40 and len(text.split()) <= 6 and text[-1:] not in ".!?:"


def split_label(text):
    """"North South East West" read off a chart's axis is four labels."""
    parts = text.split()
    if len(parts) > 1 and all(p[:1].isupper() or is_number(p) for p in parts):
        return parts
    return [text]


def structure(lines, graphic=False):
    """Title first, then points (wrapped lines joined), labels of charts apart."""
    lines = clean_lines(lines)
    entries = []  # (text, marked as a bullet or number)
    for line in lines:
        marked = BULLET.match(line) or NUMBERED.match(line)
        text = line[marked.end():].strip() if marked else line
        if text:
            entries.append((text, bool(marked)))
    if not entries:
        return Slide(None, [], [])
    title = None
    if not entries[0][1] and len(entries[0][0]) <= 100 and not is_number(entries[0][0]):
        title = entries.pop(0)[0]
    points = []
    labels = []
    for text, marked in entries:
        if not marked and is_label(text, graphic):
            labels.extend(split_label(text))
            continue
        continues = (points and not marked and text[:1].islower()
                     and points[-1][-1:] not in ".!?:")
        if continues:
            points[-1] = points[-1] + " " + text
        else:
            points.append(text)
    return Slide(title, points, labels)


def visual_facts(path):
    """Brightness and large colourful areas (pictures, charts), or None without Pillow."""
    if Image is None:
        return None
    try:
        with Image.open(path) as picture:
            picture = picture.convert("RGB")
            width = GRID_WIDTH
            height = round(picture.height * width / max(1, picture.width))
            height = min(GRID_HEIGHT_LIMIT, max(1, height))
            small = picture.resize((width, height), Image.BOX)
    except Exception as error:
        log("could not read the picture for visual facts: {}".format(error))
        return None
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


def read_text(path):
    """Lines read from the picture by the `tesseract` command; empty when unavailable."""
    program = shutil.which("tesseract")
    if program is None:
        log("the tesseract command is not installed; no text can be read")
        return []
    try:
        done = subprocess.run([program, path, "stdout", "-l", "eng"], capture_output=True,
                              timeout=60, check=False)
    except (OSError, subprocess.TimeoutExpired) as error:
        log("tesseract failed: {}".format(error))
        return []
    if done.returncode != 0:
        log("tesseract failed: " + done.stderr.decode("utf-8", "replace").strip())
        return []
    return clean_lines(done.stdout.decode("utf-8", "replace").splitlines())


def point_sentences(points):
    result = []
    for index, point in enumerate(points):
        lead = ORDINALS[index] if index < len(ORDINALS) else "Point {}".format(index + 1)
        result.append("{}: {}".format(lead, sentence(point)))
    return result


def graphic_sentence(facts):
    if not facts or facts.get("graphic_share", 0) < 0.08:
        return None
    percent = int(round(facts["graphic_share"] * 10)) * 10
    return "A large picture or chart covers about {} percent of the slide, {}.".format(
        max(10, percent), facts.get("graphic_place", "in the middle"))


def listing(items):
    return items[0] if len(items) == 1 else ", ".join(items[:-1]) + " and " + items[-1]


def compose(slide, verbosity, facts=None):
    parts = []
    graphic = graphic_sentence(facts)
    if slide.empty:
        parts.append(NO_TEXT)
    elif verbosity == "brief":
        subject = 'A slide titled "{}"'.format(slide.title) if slide.title else "A slide"
        if slide.points:
            parts.append("{} with {}, starting with: {}".format(
                subject, count_words(len(slide.points), "point"), sentence(slide.points[0])))
        elif slide.labels:
            parts.append("{} showing a {} labelled {}.".format(
                subject, "chart or picture" if graphic else "diagram",
                listing(slide.labels[:6])))
        elif graphic:
            parts.append(subject + " with a large picture or chart.")
        else:
            parts.append(subject + ".")
    else:
        if slide.title:
            parts.append('The slide is titled "{}".'.format(slide.title))
        points = slide.points
        if verbosity != "detailed":
            points = points[:STANDARD_POINT_LIMIT]
        if slide.points:
            parts.append("It has {}.".format(count_words(len(slide.points), "point")))
            parts.extend(point_sentences(points))
            if len(points) < len(slide.points):
                parts.append("And {}.".format(
                    count_words(len(slide.points) - len(points), "more point")))
        if graphic:
            parts.append(graphic)
        if slide.labels:
            labels = slide.labels if verbosity == "detailed" else slide.labels[:12]
            parts.append("Its labels read: {}.".format(listing(labels)))
    if verbosity == "detailed" and facts:
        if facts.get("dark"):
            parts.append("It is a dark slide with light text.")
        elif facts.get("light"):
            parts.append("It is a light slide.")
    text = " ".join(parts)
    if len(text) < MINIMUM_CHARACTERS:
        text += " No other text is readable on the slide."
    return text


def describe(request):
    started = time.monotonic()
    verbosity = request.get("verbosity")
    if verbosity not in ("brief", "standard", "detailed"):
        verbosity = "standard"
    use_ocr = request.get("use_ocr") is True
    if use_ocr:
        lines = clean_lines(request.get("ocr_lines"))
    else:
        lines = read_text(request["image_path"])
    facts = visual_facts(request["image_path"])
    graphic = graphic_sentence(facts) is not None
    text = compose(structure(lines, graphic), verbosity, facts)
    return {
        "ok": True,
        "text": text,
        "model_used": MODEL_NAME,
        "ocr_grounded": use_ocr and bool(lines),
        "grounding_dropped": False,
        "generation_ms": int((time.monotonic() - started) * 1000),
        "rung_index": 0,
        "rungs_tried": 1,
    }


def words(text):
    return [w for w in re.findall(r"[a-z0-9]+", text.lower()) if w not in STOP_WORDS]


def answer(question, slide):
    if slide.empty:
        return "I cannot answer that: the picture shows no readable text."
    asked = question.lower()
    if "title" in asked or "about" in asked.split():
        if slide.title:
            return 'The slide is titled "{}".'.format(slide.title)
    if re.search(r"how many (points|bullets|items)", asked):
        return "The slide has {}.".format(count_words(len(slide.points), "point"))
    wanted = set(words(question))
    candidates = ([slide.title] if slide.title else []) + slide.points + slide.labels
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
    graphic = graphic_sentence(visual_facts(request["image_path"])) is not None
    slide = structure(read_text(request["image_path"]), graphic)
    return {
        "ok": True,
        "text": answer(request.get("question", ""), slide),
        "model_used": MODEL_NAME,
        "generation_ms": int((time.monotonic() - started) * 1000),
        "rung_index": 0,
        "rungs_tried": 1,
    }
