"""The built-in engine on slides in real styles: title by layout, tables, charts, reveals,
other languages. Lines with boxes stand for what the kit sends; the end-to-end cases read
the fixtures with the real `tesseract` command, as the daemon does without the kit's lines."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

import orvanta_builtin as builtin  # noqa: E402
import orvanta_layout as layout  # noqa: E402

STYLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data",
                      "describer", "styles")
SIZE = (1440, 810)


def describe_lines(lines, verbosity="standard", memory=None, changes_only=False,
                   image="two_line_title.png", language=None):
    """Describes (text, [left, top, width, height]) lines as if the kit had sent them."""
    request = {"image_path": os.path.join(STYLES, image), "verbosity": verbosity,
               "use_ocr": True, "ocr_lines": [text for text, _ in lines],
               "ocr_line_boxes": [box for _, box in lines], "changes_only": changes_only}
    if language:
        request["language"] = language
    return builtin.describe(request, memory)["text"]


def bullet_lines(points, top=260):
    return [("\u2022 " + point, [100, top + 90 * i, 40 * len(point), 45])
            for i, point in enumerate(points)]


HEADER_LOGO = [("Northwind Trading Company", [760, 20, 640, 110]),
               ("Quality since 1950", [770, 125, 400, 45])]


class TitleByLayoutTests(unittest.TestCase):
    def test_the_largest_text_near_the_top_is_the_title_joined_across_its_lines(self):
        cases = {
            "two lines": [("Why Our Customers Stay", [90, 50, 800, 70]),
                          ("for More Than Ten Years", [90, 128, 820, 70])],
            # Tesseract read the logo first; it is small and in a corner.
            "logo first": [("7 IHEP", [40, 700, 150, 40]),
                           ("Why Our Customers Stay for More Than Ten Years",
                            [90, 60, 1200, 70])],
            # A line taller than the title but far down is a picture's texture.
            "texture below": [("Why Our Customers Stay for More Than Ten Years",
                               [90, 60, 1200, 70]),
                              ("ea FPKI &", [600, 330, 400, 180])],
            # A company name against the top right edge, larger than the title, with its
            # motto under it, is a header logo.
            "header logo": HEADER_LOGO + [("Why Our Customers Stay for More Than Ten Years",
                                           [90, 170, 1200, 70])],
            # A title set right of a logo keeps its margin from the top edge.
            "beside a logo": [("NWT", [30, 15, 220, 120]),
                              ("Why Our Customers Stay for More Than Ten Years",
                               [600, 60, 800, 70])],
        }
        for name, heading in cases.items():
            with self.subTest(name):
                points = ["Service within an hour", "Fixed prices", "One contact"]
                text = describe_lines(heading + bullet_lines(points))
                self.assertTrue(text.startswith(
                    'The slide is titled "Why Our Customers Stay for More Than Ten Years". '
                    "It has "), text)
                self.assertIn(": Service within an hour.", text)

    def test_a_header_logo_is_read_last_and_alone_it_is_the_title(self):
        heading = [("Why Our Customers Stay", [90, 170, 700, 70])]
        text = describe_lines(HEADER_LOGO + heading + bullet_lines(["Fixed prices"]),
                              verbosity="detailed")
        self.assertTrue(text.startswith('The slide is titled "Why Our Customers Stay".'), text)
        self.assertIn("Northwind Trading Company and Quality since 1950.", text)
        self.assertTrue(describe_lines(HEADER_LOGO).startswith(
            'The slide is titled "Northwind Trading Company".'))

    def test_a_slide_of_bullets_only_has_no_title_and_corner_text_is_read_last(self):
        lines = bullet_lines(["Revenue grew", "Costs fell"], top=80) + [
            ("ACME", [1300, 735, 90, 30])]
        self.assertEqual(describe_lines(lines, "detailed"),
                         "It has two points. First: Revenue grew. Second: Costs fell. "
                         "In the corners: ACME. It is a light slide.")

    def test_a_pointer_resting_under_a_title_word_does_not_split_the_title(self):
        # Measured in the meeting window: the demo's pointer rests between the title's
        # lines; Tesseract folds its top into "With" (69-70 px tall instead of 46) and
        # reads the rest as ":". Each line: text, box, word height (lower quartile).
        title = [("Why Our Customers Stay With Us", [92, 60, 1124, 70], 46),
                 ("for More Than Ten Years", [91, 138, 816, 47], 45)]
        pointer = [(":", [1000, 130, 11, 8], 8)]
        points = [("\u2022 Service that answers within an hour", [100, 278, 765, 30], 30),
                  ("\u2022 Prices fixed for three years", [100, 368, 581, 31], 30)]
        subtitle = ("Survey of 2,000 customers in 2026", [92, 150, 700, 34], 28)

        def describe(lines, heights=True):
            request = {"image_path": os.path.join(STYLES, "two_line_title.png"),
                       "verbosity": "standard", "use_ocr": True,
                       "ocr_lines": [line[0] for line in lines],
                       "ocr_line_boxes": [line[1] for line in lines]}
            if heights:
                request["ocr_line_word_heights"] = [line[2] for line in lines]
            return builtin.describe(request)["text"]

        whole = ('The slide is titled "Why Our Customers Stay With Us for More Than Ten '
                 'Years". It has two points. First: Service that answers within an hour. ')
        self.assertTrue(describe(title + pointer + points).startswith(whole),
                        describe(title + pointer + points))
        # An old kit sends no word heights: the boxes decide, as before.
        self.assertIn("three points", describe(title + points, heights=False))
        # A smaller subtitle stays apart, with or without a pointer under the title; so
        # does a sentence under a title in capitals whose box a logo beside it stretched
        # (measured on a real slide: capitals measure taller than lower-case words).
        cases = {"smaller subtitle": (("Why Our Customers Stay With Us", [92, 60, 1124, 59], 46),
                                      subtitle),
                 "subtitle, pointer": (title[0], subtitle),
                 "sentence under capitals": (
                     ("OUR TALENT APPROACH - WHY WE DO WHAT WE DO", [114, 67, 1216, 68], 41),
                     ("We believe that growing our business goes hand in hand",
                      [189, 158, 1104, 37], 30))}
        for name, (heading, under) in cases.items():
            with self.subTest(name):
                text = describe([heading, under] + pointer + points)
                self.assertTrue(text.startswith(
                    'The slide is titled "{}". It has three points. First: {}.'.format(
                        heading[0], under[0])), text)

    def test_bullet_marks_are_not_words_and_a_row_of_icons_is_not_a_point(self):
        # Each line as Tesseract read it on agendas: check marks, triangles and discs come
        # out as symbols in front of the item; icons as brackets and short capitals.
        marks = {"check mark": "\u00a5 Budget for next year",
                 "disc read as a dot": ". Budget for next year",
                 "triangle": "> Budget for next year",
                 "two marks": "\u00bb\u00bb Budget for next year",
                 "square": "\u25aa Budget for next year",
                 "round bullet as a letter": "e Budget for next year",
                 "small disc": "e@ Budget for next year", "small square": "m= Budget for next year",
                 "small check mark": "v Budget for next year",
                 "lettered list": "a) Budget for next year"}
        heading = [("Agenda for Today", [90, 50, 600, 70])]
        for name, line in marks.items():
            with self.subTest(name):
                self.assertEqual(describe_lines(heading + [(line, [100, 260, 700, 45])]),
                                 'The slide is titled "Agenda for Today". It has one point. '
                                 "First: Budget for next year.")
        icons = {"capitals": "Ou BP WN", "brackets": "[eo] fe] [el fe} fe",
                 "brackets and a word": "fe] [2] [el () fel",
                 "brackets half of the words": "fe] [e] fe) fl",
                 "marks": "\u00a9 \u00ae &"}
        for name, row in icons.items():
            with self.subTest(name):
                text = describe_lines(heading + [(row, [900, 70, 350, 40])]
                                      + bullet_lines(["Welcome and introductions"]))
                self.assertEqual(text, 'The slide is titled "Agenda for Today". It has one '
                                       "point. First: Welcome and introductions.")
        # Short words that are words stay: names, codes, a number with its unit.
        # Lines of real slides: code, dates, a note in parentheses.
        for line in ("Li Na", "Q1 Q2 Q3", "Client IP", "$5 million", "UX and AI",
                     "Sales (EU) up", "<IfModule mod_cache.c>", "02/78 \u2014 10/85",
                     "(governments only)", "%h %L %U %t %b"):
            with self.subTest(line):
                self.assertIn(": {}.".format(line),
                              describe_lines(heading + bullet_lines([line])))

    def test_without_boxes_the_first_line_is_the_title(self):
        slide = builtin.structure(["Quarterly Results", "\u2022 Revenue grew"], boxes=None,
                                  size=SIZE)
        self.assertEqual((slide.title, slide.points), ("Quarterly Results", ["Revenue grew"]))
        broken = builtin.structure(["Quarterly Results"], boxes=[[1, 2]], size=SIZE)
        self.assertEqual(broken.title, "Quarterly Results")


class TableAndChartTests(unittest.TestCase):
    def test_a_table_is_read_row_by_row(self):
        rows = [["Phase", "Owner", "Month"], ["Design", "Maria Lopez", "March"],
                ["Testing", "Chen Wei", "June"]]
        lines = [("Release Plan", [90, 50, 400, 70])] + [
            (cell, [130 + c * 420, 235 + r * 120, 30 * len(cell), 45])
            for r, row in enumerate(rows) for c, cell in enumerate(row)]
        self.assertEqual(describe_lines(lines, image="table.png"),
                         'The slide is titled "Release Plan". A table of three rows and three '
                         "columns. Row 1: Phase, Owner, Month. Row 2: Design, Maria Lopez, "
                         "March. Row 3: Testing, Chen Wei, June. A large picture or chart "
                         "covers about 10 percent of the slide, at the top.")

    def test_a_wrapped_cell_stays_one_cell_and_one_row(self):
        lines = [("Awards", [90, 50, 300, 70]),
                 ("Award title", [100, 200, 300, 40]), ("Group", [1000, 200, 150, 40]),
                 ("Manufacturing and Associated", [100, 300, 700, 40]),
                 ("Industries Award 2010", [100, 345, 500, 40]), ("1C", [1000, 320, 60, 40]),
                 ("Clerks Award 2010", [100, 450, 450, 40]), ("3A", [1000, 450, 60, 40])]
        text = describe_lines(lines)
        self.assertIn("Row 2: Manufacturing and Associated Industries Award 2010, 1C. "
                      "Row 3: Clerks Award 2010, 3A.", text)

    def test_a_chart_says_its_axis_categories_and_legend_with_colours(self):
        lines = [("Visitors per Quarter", [90, 50, 653, 56])] + [
            (str(v), [121, 677 - v * 5, 37, 23]) for v in (80, 60, 40, 20, 0)] + [
            ("First Quarter", [218, 715, 186, 27]), ("Second Quarter", [517, 715, 235, 27]),
            ("Third Quarter", [815, 715, 203, 27]),
            ("Online Store", [1140, 320, 221, 41]), ("Retail Shops", [1140, 400, 221, 41])]
        text = describe_lines(lines, image="chart_legend.png")
        self.assertIn("The vertical axis runs from 0 to 80. Along the bottom: First Quarter, "
                      "Second Quarter and Third Quarter. The legend reads: Online Store in "
                      "blue and Retail Shops in orange.", text)

    def test_a_wide_gap_parts_a_line_and_a_swatch_letter_is_dropped(self):
        texts, boxes, heights = layout.lines_from_tsv("\n".join([
            "level\tpage\tblock\tpar\tline\tword\tleft\ttop\twidth\theight\tconf\ttext",
            "5\t1\t1\t1\t1\t1\t100\t200\t120\t40\t90\tClient",
            "5\t1\t1\t1\t1\t2\t235\t200\t40\t40\t90\tIP",
            "5\t1\t1\t1\t1\t3\t900\t200\t300\t40\t90\t222.127.111.234",
            "5\t1\t2\t1\t1\t1\t1500\t300\t30\t30\t90\tm",
            "5\t1\t2\t1\t1\t2\t1540\t300\t200\t40\t90\t1990-1995"]))
        self.assertEqual(texts, ["Client IP", "222.127.111.234", "m 1990-1995"])
        self.assertEqual(boxes[0], [100, 200, 175, 40])
        self.assertEqual(heights, [40, 40, 30])  # the lower quartile
        self.assertEqual(layout.Line("m 1990-1995").text, "1990-1995")


class ChangesOnlyTests(unittest.TestCase):
    POINTS = ["Revenue grew 12 percent", "Costs fell by 3 percent", "Next review in March"]

    def reveal(self, memory, points, title="Quarterly Results", changes_only=True):
        lines = [(title, [90, 50, 600, 70])] + bullet_lines(points)
        return describe_lines(lines, memory=memory, changes_only=changes_only)

    def test_a_reveal_sequence_says_only_what_was_added(self):
        memory = builtin.Memory()
        self.assertEqual(self.reveal(memory, self.POINTS[:1]),
                         'The slide is titled "Quarterly Results". It has one point. First: '
                         "Revenue grew 12 percent.")
        self.assertEqual(self.reveal(memory, self.POINTS[:2]),
                         'Added to "Quarterly Results": Costs fell by 3 percent.')
        self.assertEqual(self.reveal(memory, self.POINTS),
                         'Added to "Quarterly Results": Next review in March.')

    def test_a_new_title_a_replaced_point_or_a_full_request_gives_the_whole_slide(self):
        cases = [("new title", ["Annual Plan", self.POINTS, True]),
                 ("replaced point", ["Quarterly Results", [self.POINTS[0], "Other news"], True]),
                 ("full request", ["Quarterly Results", self.POINTS, False])]
        for name, (title, points, changes_only) in cases:
            with self.subTest(name):
                memory = builtin.Memory()
                self.reveal(memory, self.POINTS[:2])
                text = self.reveal(memory, points, title, changes_only)
                count = ["two", "three"][len(points) - 2]
                self.assertTrue(text.startswith('The slide is titled "{}". It has {} points.'
                                                .format(title, count)), text)

    def test_a_short_addition_still_makes_a_usable_description(self):
        memory = builtin.Memory()
        self.reveal(memory, ["Plan"], title="Q3 Plan")
        text = self.reveal(memory, ["Plan", "Hire"], title="Q3 Plan")
        self.assertEqual(text, 'Added to "Q3 Plan": Hire. No other change.')
        self.assertGreaterEqual(len(text), builtin.MINIMUM_CHARACTERS)


class LanguageTests(unittest.TestCase):
    def test_connecting_words_follow_the_users_language_and_the_slides_words_stay(self):
        lines = [("Kobaltminen in Südafrika", [90, 50, 800, 70])] + bullet_lines(
            ["Verseuchte Böden zerstören Äcker", "Löhne reichen nicht"])
        self.assertEqual(describe_lines(lines, language="de-DE"),
                         "Die Folie heißt „Kobaltminen in Südafrika“. Sie hat zwei Punkte. "
                         "Erstens: Verseuchte Böden zerstören Äcker. Zweitens: Löhne reichen "
                         "nicht.")
        self.assertTrue(describe_lines(lines, language="sw").startswith(
            'The slide is titled "Kobaltminen in Südafrika". It has two points.'))


@unittest.skipIf(shutil.which("tesseract") is None, "the tesseract command is not installed")
class RealRecognitionTests(unittest.TestCase):
    """The daemon's own reading of the fixtures with the `tesseract` command."""

    def describe(self, name, language=None):
        request = {"image_path": os.path.join(STYLES, name), "verbosity": "standard",
                   "use_ocr": False}
        if language:
            request["language"] = language
        return builtin.describe(request)["text"]

    def test_titles_in_real_styles_come_first(self):
        cases = {"two_line_title.png": "Why Our Customers Stay With Us for More Than Ten Years",
                 "corner_logo.png": "Quarterly Results",
                 "gold_title.png": "Annual Awards Evening",
                 "band_title.png": "Security Review"}
        for name, title in cases.items():
            with self.subTest(name):
                self.assertTrue(self.describe(name).startswith(
                    'The slide is titled "{}".'.format(title)), self.describe(name))

    def test_a_pointer_between_a_titles_lines_leaves_the_title_whole(self):
        from PIL import Image
        slide = Image.open(os.path.join(STYLES, "two_line_title.png")).convert("RGB")
        # Where the demo window's pointer comes to rest between the lines.
        for x in (1000, 1120, 1180):
            with self.subTest(x=x), tempfile.TemporaryDirectory() as folder:
                picture = slide.copy()
                for row in range(16):  # the demo window's arrow: striped, widening
                    for column in range(max(1, row * 3 // 4)):
                        picture.putpixel((x + column, 121 + row),
                                         (0, 0, 0) if row % 2 else (255, 255, 255))
                picture.save(os.path.join(folder, "pointer.png"))
                text = self.describe(os.path.join(folder, "pointer.png"))
                self.assertTrue(text.startswith(
                    'The slide is titled "Why Our Customers Stay With Us for More Than Ten '
                    'Years". It has two points.'), text)

    def test_an_agenda_says_its_items_without_bullet_marks_or_icons(self):
        self.assertEqual(self.describe("agenda_bullets.png"),
                         'The slide is titled "Agenda for Today". It has four points. First: '
                         "Welcome and introductions. Second: Review of last quarter. Third: "
                         "Budget for next year. Fourth: Questions and answers.")

    @unittest.skipUnless(builtin.tesseract_languages("de") == "deu+eng",
                         "the German Tesseract data is not installed")
    def test_a_german_slide_keeps_its_umlauts(self):
        text = self.describe("german.png", "de")
        self.assertIn("Kobaltminen in Südafrika", text)
        self.assertIn("zerstören", text)


if __name__ == "__main__":
    unittest.main()
