"""Renders the slide fixtures used by the describer's end-to-end tests and benchmark.

Run with /usr/bin/python3 (Pillow) from this folder; the PNGs are committed.
"""

from PIL import Image, ImageDraw, ImageFont

FONTS = "/usr/share/fonts/truetype/dejavu/"
WIDTH, HEIGHT = 1440, 810


def font(size, bold=False):
    return ImageFont.truetype(FONTS + ("DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"), size)


def bullet_slide(name, title, points, background, foreground):
    image = Image.new("RGB", (WIDTH, HEIGHT), background)
    draw = ImageDraw.Draw(image)
    draw.text((90, 70), title, font=font(64, True), fill=foreground)
    for index, point in enumerate(points):
        y = 230 + index * 110
        draw.ellipse((100, y + 18, 120, y + 38), fill=foreground)
        draw.text((150, y), point, font=font(44), fill=foreground)
    image.save(name)


def chart_slide(name):
    image = Image.new("RGB", (WIDTH, HEIGHT), "white")
    draw = ImageDraw.Draw(image)
    draw.text((90, 60), "Sales by Region", font=font(64, True), fill="black")
    bars = [("North", 120, "#1f77b4"), ("South", 80, "#ff7f0e"), ("East", 95, "#2ca02c"),
            ("West", 60, "#d62728")]
    base = 700
    for index, (label, value, colour) in enumerate(bars):
        left = 220 + index * 280
        top = base - value * 3.5
        draw.rectangle((left, top, left + 160, base), fill=colour)
        draw.text((left + 40, top - 60), str(value), font=font(40), fill="black")
        draw.text((left + 20, base + 20), label, font=font(40), fill="black")
    draw.line((180, base, 1320, base), fill="black", width=4)
    image.save(name)


bullet_slide("slide_bullets.png", "Quarterly Results",
             ["Revenue grew 12 percent", "Costs fell by 3 percent",
              "We opened an office in Lyon", "Next review in March"], "white", "black")
bullet_slide("slide_dark.png", "Project Timeline",
             ["Design finished in May", "Testing starts in June", "Launch planned for August"],
             "#101830", "white")
chart_slide("slide_chart.png")
