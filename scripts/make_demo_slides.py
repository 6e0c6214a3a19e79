"""Renders the slides that `orvanta demo` shows (and the watch end-to-end tests use).

Run with /usr/bin/python3 (Pillow) from the repository root; the PNGs are committed
in Orvanta/demo/slides/.
"""

from PIL import Image, ImageDraw, ImageFont

FONTS = "/usr/share/fonts/truetype/dejavu/"
WIDTH, HEIGHT = 960, 540
OUT = "Orvanta/demo/slides/"


def font(size, bold=False):
    return ImageFont.truetype(FONTS + ("DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"), size)


def points_slide(name, title, points, background, foreground):
    image = Image.new("RGB", (WIDTH, HEIGHT), background)
    draw = ImageDraw.Draw(image)
    draw.text((60, 45), title, font=font(46, True), fill=foreground)
    for index, point in enumerate(points):
        y = 150 + index * 80
        # No bullet marks: text recognition reads round bullets as stray letters.
        draw.text((80, y), point, font=font(32), fill=foreground)
    image.save(OUT + name, optimize=True)


def chart_slide(name):
    image = Image.new("RGB", (WIDTH, HEIGHT), "white")
    draw = ImageDraw.Draw(image)
    draw.text((60, 40), "Visitors per Season", font=font(46, True), fill="black")
    bars = [("Spring", 70, "#1f77b4"), ("Summer", 110, "#ff7f0e"), ("Autumn", 85, "#2ca02c"),
            ("Winter", 40, "#d62728")]
    base = 470
    for index, (label, value, colour) in enumerate(bars):
        left = 140 + index * 190
        top = base - value * 2.5
        draw.rectangle((left, top, left + 110, base), fill=colour)
        draw.text((left + 30, top - 42), str(value), font=font(28), fill="black")
        draw.text((left + 5, base + 12), label, font=font(26), fill="black")
    draw.line((110, base, 880, base), fill="black", width=3)
    image.save(OUT + name, optimize=True)


points_slide("1-welcome.png", "Welcome to Orvanta",
             ["Watches one shared window", "Describes each new slide",
              "Speaks in your left ear"], "white", "black")
chart_slide("2-chart.png")
points_slide("3-next-steps.png", "Next Steps",
             ["Choose the meeting window", "Turn on auto describe", "Ask about any slide"],
             "#101830", "white")
