"""Renders slides in the styles real presentations use, with a truth.json like the real set's.

A title over two lines, a corner logo, a gold title on white, white on a coloured band, a
3 x 3 table, a bar chart with a legend, a reveal sequence of three pictures, a German
slide, a full-HD slide with small print and one with a dark title on a brown band, a chart
with two lines of notes beside it, and an agenda in four bullet styles under a row of small
icons. Run with /usr/bin/python3 (Pillow) from this folder; the PNGs are committed.
bench/describe_slides.py --slides tests/data/describer/styles measures them too.
"""

import json
import re

from PIL import Image, ImageDraw, ImageFont

FONTS = "/usr/share/fonts/truetype/dejavu/"
WIDTH, HEIGHT = 1440, 810
GOLD = "#c9a227"
truth = []


def font(size, bold=False, serif=False):
    name = "DejaVuSerif" if serif else "DejaVuSans"
    return ImageFont.truetype(FONTS + name + ("-Bold" if bold else "") + ".ttf", size)


def record(name, title, texts):
    words = sorted({w for t in [title] + texts for w in re.findall(r"[^\W_]+", t.lower())
                    if len(w) >= 4})
    truth.append({"file": name, "title": title, "words": words})


def bullets(draw, points, top, colour="black", size=40):
    for index, point in enumerate(points):
        y = top + index * 90
        draw.ellipse((100, y + 16, 118, y + 34), fill=colour)
        draw.text((145, y), point, font=font(size), fill=colour)


def slide(name, title_lines, points, title_colour="black", background="white", band=None,
          logo=None, title_size=60):
    image = Image.new("RGB", (WIDTH, HEIGHT), background)
    draw = ImageDraw.Draw(image)
    if band:
        draw.rectangle((0, 30, WIDTH, 60 + 80 * len(title_lines)), fill=band)
    for index, line in enumerate(title_lines):
        draw.text((90, 50 + index * 78), line, font=font(title_size, True), fill=title_colour)
    bullets(draw, points, 110 + 80 * len(title_lines))
    if logo:
        draw.rectangle((1250, 730, 1290, 770), fill="#d62728")
        draw.text((1300, 735), logo, font=font(26, True), fill="#444444")
    image.save(name)
    record(name, " ".join(title_lines), points + ([logo] if logo else []))


def table_slide(name):
    image = Image.new("RGB", (WIDTH, HEIGHT), "white")
    draw = ImageDraw.Draw(image)
    draw.text((90, 50), "Release Plan", font=font(60, True), fill="black")
    rows = [["Phase", "Owner", "Month"], ["Design", "Maria Lopez", "March"],
            ["Testing", "Chen Wei", "June"]]
    for r, row in enumerate(rows):
        top = 200 + r * 120
        fill = "#1f4e79" if r == 0 else ("#dde7f2" if r % 2 else "#ffffff")
        draw.rectangle((90, top, 1350, top + 120), fill=fill, outline="#1f4e79", width=2)
        for c, cell in enumerate(row):
            draw.text((130 + c * 420, top + 35), cell, font=font(40, r == 0),
                      fill="white" if r == 0 else "#1f4e79")
    image.save(name)
    record(name, "Release Plan", [cell for row in rows for cell in row])


def chart_slide(name):
    image = Image.new("RGB", (WIDTH, HEIGHT), "white")
    draw = ImageDraw.Draw(image)
    draw.text((90, 40), "Visitors per Quarter", font=font(58, True), fill="black")
    series = [("Online Store", "#1f77b4", [40, 55, 70]), ("Retail Shops", "#ff7f0e", [60, 50, 45])]
    base, left = 690, 230
    for tick in range(0, 81, 20):
        y = base - tick * 5
        draw.text((120, y - 20), str(tick), font=font(32), fill="black")
        draw.line((200, y, 1000, y), fill="#cccccc", width=2)
    for group, quarter in enumerate(["First Quarter", "Second Quarter", "Third Quarter"]):
        for index, (_, colour, values) in enumerate(series):
            x = left + group * 300 + index * 90
            draw.rectangle((x, base - values[group] * 5, x + 80, base), fill=colour)
        draw.text((left + group * 300 - 15, base + 20), quarter, font=font(30), fill="black")
    for index, (label, colour, _) in enumerate(series):
        y = 320 + index * 80
        draw.rectangle((1080, y, 1120, y + 40), fill=colour)
        draw.text((1140, y), label, font=font(36), fill="black")
    image.save(name)
    record(name, "Visitors per Quarter", ["First Quarter", "Second Quarter", "Third Quarter"]
           + [label for label, _, _ in series])


def wide_slide(name):
    # As wide as a full-HD screen, with a lone source note in small print under the
    # points (Tesseract drops it as noise from a reduced copy of the picture).
    image = Image.new("RGB", (1920, 1080), "white")
    draw = ImageDraw.Draw(image)
    draw.text((100, 60), "Regional Sales Review", font=font(80, bold=True), fill="black")
    points = ["Northern stores opened on Sundays", "Online orders doubled since spring"]
    for index, point in enumerate(points):
        y = 260 + index * 110
        draw.ellipse((110, y + 20, 132, y + 42), fill="black")
        draw.text((160, y), point, font=font(52), fill="black")
    note = "Source: internal ledger figures audited by Whitfield accountants in November"
    draw.text((100, 960), note, font=font(16), fill="#444444")
    image.save(name)
    record(name, "Regional Sales Review", points + [note])


def wide_dark_band_slide(name):
    # Full-HD, a black title on a brown band shading darker downwards: Tesseract gives the
    # band back as empty words and reads no title from the reduced picture.
    image = Image.new("RGB", (1920, 1080), "#fbd797")
    draw = ImageDraw.Draw(image)
    for y in range(0, 300):
        draw.line((0, y, 1920, y), fill=(150 - y // 10, 120 - y // 10, 80 - y // 12))
    title = "Some Facts about Harbour Tides"
    draw.text((190, 70), title, font=font(90), fill="black")
    points = ["Two high tides come every day", "Spring tides follow the full moon"]
    for index, point in enumerate(points):
        y = 400 + index * 120
        draw.ellipse((110, y + 25, 134, y + 49), fill="black")
        draw.text((160, y), point, font=font(60, serif=True), fill="black")
    image.save(name)
    record(name, title, points)


def chart_notes_slide(name):
    # A title above three bars, two lines of text at the right.
    image = Image.new("RGB", (WIDTH, HEIGHT), "white")
    draw = ImageDraw.Draw(image)
    title = "Support Tickets per Month"
    draw.text((90, 50), title, font=font(58, True), fill="black")
    base = 700
    for index, (month, value, colour) in enumerate([("April", 320, "#1f77b4"),
                                                    ("May", 240, "#ff7f0e"),
                                                    ("June", 150, "#2ca02c")]):
        left = 140 + index * 260
        draw.rectangle((left, base - value * 1.4, left + 160, base), fill=colour)
        draw.text((left + 30, base + 15), month, font=font(32), fill="black")
    draw.line((110, base, 900, base), fill="black", width=3)
    notes = ["Fewer tickets since the new help pages", "Waiting time fell to two days"]
    for index, note in enumerate(notes):
        draw.text((960, 300 + index * 60), note, font=font(24), fill="#333333")
    image.save(name)
    record(name, title, notes + ["April", "June"])


def agenda_slide(name):
    # Four bullet styles (disc, square, triangle, check mark) and, beside the title, a row
    # of small icons, which Tesseract reads as letters and brackets.
    image = Image.new("RGB", (WIDTH, HEIGHT), "white")
    draw = ImageDraw.Draw(image)
    title = "Agenda for Today"
    draw.text((90, 50), title, font=font(60, True), fill="black")
    for index in range(5):
        left = 900 + index * 70
        draw.rectangle((left, 70, left + 40, 110), outline="#1f4e79", width=4)
        draw.ellipse((left + 12, 82, left + 28, 98), fill="#d62728" if index % 2 else "#2ca02c")
    items = ["Welcome and introductions", "Review of last quarter", "Budget for next year",
             "Questions and answers"]
    for index, item in enumerate(items):
        y = 210 + index * 110
        if index == 0:
            draw.ellipse((100, y + 14, 122, y + 36), fill="#1f4e79")
        elif index == 1:
            draw.rectangle((100, y + 14, 120, y + 34), fill="#1f4e79")
        elif index == 2:
            draw.polygon([(100, y + 10), (124, y + 25), (100, y + 40)], fill="#1f4e79")
        else:
            draw.line([(98, y + 24), (108, y + 36), (126, y + 10)], fill="#1f4e79", width=6)
        draw.text((150, y), item, font=font(42), fill="black")
    image.save(name)
    record(name, title, items)


REVEAL = ["Revenue grew 12 percent", "Costs fell by 3 percent", "Next review in March"]

slide("two_line_title.png", ["Why Our Customers Stay With Us", "for More Than Ten Years"],
      ["Service that answers within an hour", "Prices fixed for three years"])
slide("corner_logo.png", ["Quarterly Results"], ["Revenue grew 12 percent",
                                                "Costs fell by 3 percent"], logo="ACME")
slide("gold_title.png", ["Annual Awards Evening"], ["Dinner starts at seven",
                                                    "Speeches follow at nine"],
      title_colour=GOLD)
slide("band_title.png", ["Security Review"], ["Passwords rotate every month",
                                              "Keys stay in the vault"],
      title_colour="white", band="#2e75b6")
table_slide("table.png")
chart_slide("chart_legend.png")
for count in (1, 2, 3):
    slide("reveal_{}.png".format(count), ["Quarterly Results"], REVEAL[:count])
wide_slide("wide_small_print.png")
wide_dark_band_slide("wide_dark_band.png")
slide("german.png", ["Kobaltminen in Südafrika"], ["Verseuchte Böden zerstören Äcker",
                                                   "Löhne reichen für Familien nicht"])

chart_notes_slide("chart_notes.png")
agenda_slide("agenda_bullets.png")

with open("truth.json", "w", encoding="utf-8") as stream:
    json.dump(truth, stream, ensure_ascii=False, indent=1)
