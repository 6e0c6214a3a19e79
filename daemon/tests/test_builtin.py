"""The built-in engine: how slide text becomes a description a listener can follow."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

import orvanta_builtin as builtin  # noqa: E402

SLIDES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data",
                      "describer")
BULLETS = ["Quarterly Results", "e Revenue grew 12 percent", "Costs fell by 3 percent",
           "\u2022 We opened an office", "in Lyon", "- Next review in March"]


class StructureTests(unittest.TestCase):
    def test_title_then_points_in_order_with_bullets_stripped_and_wraps_joined(self):
        slide = builtin.structure(BULLETS)
        self.assertEqual(slide.title, "Quarterly Results")
        self.assertEqual(slide.points, ["Revenue grew 12 percent", "Costs fell by 3 percent",
                                        "We opened an office in Lyon", "Next review in March"])
        self.assertEqual(slide.labels, [])

    def test_numbers_are_labels_and_short_phrases_are_labels_beside_a_chart(self):
        lines = ["Sales by Region", "120", "North South East West"]
        self.assertEqual(builtin.structure(lines).points, ["North South East West"])
        chart = builtin.structure(lines, graphic=True)
        self.assertEqual(chart.labels, ["120", "North", "South", "East", "West"])
        self.assertEqual(chart.points, [])

    def test_a_slide_that_starts_with_a_bullet_has_no_title(self):
        slide = builtin.structure(["\u2022 One thing", "\u2022 Another thing"])
        self.assertIsNone(slide.title)
        self.assertEqual(slide.points, ["One thing", "Another thing"])

    def test_blank_and_non_text_lines_are_ignored(self):
        self.assertTrue(builtin.structure(["  ", "", None, 5]).empty)


class ComposeTests(unittest.TestCase):
    def test_each_verbosity_reads_title_then_points_and_longer_reads_more(self):
        slide = builtin.structure(BULLETS)
        brief = builtin.compose(slide, "brief")
        standard = builtin.compose(slide, "standard")
        detailed = builtin.compose(slide, "detailed", {"dark": True, "graphic_share": 0.0})
        self.assertEqual(brief, 'A slide titled "Quarterly Results" with four points, '
                                "starting with: Revenue grew 12 percent.")
        self.assertEqual(standard, 'The slide is titled "Quarterly Results". It has four points. '
                                   "First: Revenue grew 12 percent. Second: Costs fell by 3 "
                                   "percent. Third: We opened an office in Lyon. Fourth: Next "
                                   "review in March.")
        self.assertEqual(detailed, standard + " It is a dark slide with light text.")

    def test_standard_reads_eight_points_and_counts_the_rest_detailed_reads_all(self):
        slide = builtin.Slide("Agenda", ["Item {}".format(i) for i in range(1, 12)], [])
        standard = builtin.compose(slide, "standard")
        self.assertIn("It has eleven points.", standard)
        self.assertIn("Eighth: Item 8.", standard)
        self.assertNotIn("Item 9", standard)
        self.assertTrue(standard.endswith("And three more points."))
        self.assertIn("Point 11: Item 11.", builtin.compose(slide, "detailed"))

    def test_never_shorter_than_forty_characters(self):
        for verbosity in ("brief", "standard", "detailed"):
            for slide in (builtin.Slide(None, [], []), builtin.Slide("Hi", [], [])):
                text = builtin.compose(slide, verbosity)
                self.assertGreaterEqual(len(text), 40, text)
        self.assertEqual(builtin.compose(builtin.Slide(None, [], []), "standard"),
                         builtin.NO_TEXT)

    def test_sparse_slides_are_heard_and_never_under_the_minimum(self):
        # Two short lines in a large, mostly empty picture land in its corners.
        corners_only = builtin.Slide(None, [], [], corners=["Q3 plan", "Ship it"])
        accented = builtin.Slide("Cafe\u0301", [], [])
        for verbosity in ("brief", "standard", "detailed"):
            for slide in (corners_only, accented):
                text = builtin.compose(slide, verbosity)
                self.assertGreaterEqual(builtin.shown_length(text), 40, text)
                self.assertEqual(text, text.strip())
        self.assertIn("Q3 plan", builtin.compose(corners_only, "standard"))
        # A reveal too short to stand alone is described in full instead.
        self.assertIsNone(builtin.changes_text(builtin.Slide("Q3", ["A", "B"], []), ["B"], None))

    def test_a_large_chart_is_mentioned_with_its_place(self):
        facts = {"light": True, "graphic_share": 0.31, "graphic_place": "on the right"}
        slide = builtin.Slide("Sales", [], ["North", "South"])
        self.assertEqual(builtin.compose(slide, "brief", facts),
                         'A slide titled "Sales" showing a chart or picture labelled North and '
                         "South.")
        self.assertIn("A large picture or chart covers about 30 percent of the slide, on the "
                      "right.", builtin.compose(slide, "standard", facts))


class AnswerTests(unittest.TestCase):
    def setUp(self):
        self.slide = builtin.structure(BULLETS)

    def test_answers_from_the_matching_text(self):
        self.assertEqual(builtin.answer("What is the title?", self.slide),
                         'The slide is titled "Quarterly Results".')
        self.assertEqual(builtin.answer("Where is the office?", self.slide),
                         "The slide says: We opened an office in Lyon.")
        self.assertEqual(builtin.answer("How many points are there?", self.slide),
                         "The slide has four points.")

    def test_says_so_when_the_text_does_not_answer(self):
        self.assertTrue(builtin.answer("What is the weather?", self.slide).startswith(
            "The text on the slide does not answer that."))
        self.assertEqual(builtin.answer("What is it?", builtin.Slide(None, [], [])),
                         "I cannot answer that: the picture shows no readable text.")


@unittest.skipIf(builtin.Image is None, "Pillow is not installed")
class VisualFactsTests(unittest.TestCase):
    def test_dark_light_and_chart(self):
        dark, chart, bullets = (builtin.visual_facts(builtin.load_picture(
            os.path.join(SLIDES, name + ".png"))) for name in ("slide_dark", "slide_chart",
                                                               "slide_bullets"))
        self.assertTrue(dark["dark"])
        self.assertTrue(bullets["light"])
        self.assertIsNone(builtin.graphic_sentence(bullets))
        self.assertIsNotNone(builtin.graphic_sentence(chart))

    def test_an_unreadable_picture_gives_no_facts(self):
        self.assertIsNone(builtin.visual_facts(builtin.load_picture(__file__)))


if __name__ == "__main__":
    unittest.main()
