"""The connecting words of the built-in engine's descriptions, per language.

A description reads the slide's own words as they are; these phrases hold them together.
The language is the user's ("language" in the request, for example "de" or "de-DE");
any language without a table here gets English.
"""

ENGLISH = {
    "numbers": ["no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
                "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen",
                "seventeen", "eighteen", "nineteen", "twenty"],
    "ordinals": ["First", "Second", "Third", "Fourth", "Fifth", "Sixth", "Seventh", "Eighth",
                 "Ninth", "Tenth"],
    "point": ("point", "points"),
    "more_point": ("more point", "more points"),
    "row": ("row", "rows"),
    "column": ("column", "columns"),
    "and": "and",
    "point_n": "Point {}",
    "titled": 'The slide is titled "{}".',
    "has": "It has {}.",
    "and_more": "And {}.",
    "brief_subject_titled": 'A slide titled "{}"',
    "brief_subject": "A slide",
    "brief_points": "{} with {}, starting with: {}",
    "brief_labels": "{} showing a {} labelled {}.",
    "brief_chart_or_picture": "chart or picture",
    "brief_diagram": "diagram",
    "brief_graphic": "{} with a large picture or chart.",
    "brief_table": "{} with a table of {} and {}.",
    "table": "A table of {} and {}.",
    "table_row": "Row {}: {}.",
    "vertical_axis": "The vertical axis runs from {} to {}.",
    "horizontal_axis": "Along the bottom: {}.",
    "legend": "The legend reads: {}.",
    "legend_entry": "{} in {}",
    "labels": "Its labels read: {}.",
    "edges": "In the corners: {}.",
    "graphic": "A large picture or chart covers about {} percent of the slide, {}.",
    "places": {"left": "on the left", "right": "on the right", "top": "at the top",
               "bottom": "at the bottom", "middle": "in the middle"},
    "dark": "It is a dark slide with light text.",
    "light": "It is a light slide.",
    "no_text": "The shared picture shows no readable text.",
    "nothing_else": " No other text is readable on the slide.",
    "added": 'Added to "{}": {}',
    "no_other_change": " No other change.",
    "colours": {"red": "red", "orange": "orange", "yellow": "yellow", "green": "green",
                "teal": "teal", "blue": "blue", "purple": "purple", "pink": "pink",
                "grey": "grey", "black": "black", "white": "white"},
}

GERMAN = {
    "numbers": ["kein", "ein", "zwei", "drei", "vier", "fünf", "sechs", "sieben", "acht",
                "neun", "zehn", "elf", "zwölf", "dreizehn", "vierzehn", "fünfzehn", "sechzehn",
                "siebzehn", "achtzehn", "neunzehn", "zwanzig"],
    "ordinals": ["Erstens", "Zweitens", "Drittens", "Viertens", "Fünftens", "Sechstens",
                 "Siebtens", "Achtens", "Neuntens", "Zehntens"],
    "point": ("Punkt", "Punkte"),
    "more_point": ("weiteren Punkt", "weitere Punkte"),
    "row": ("Zeile", "Zeilen"),
    "column": ("Spalte", "Spalten"),
    "and": "und",
    "point_n": "Punkt {}",
    "titled": 'Die Folie heißt „{}“.',
    "has": "Sie hat {}.",
    "and_more": "Und {}.",
    "brief_subject_titled": 'Eine Folie „{}“',
    "brief_subject": "Eine Folie",
    "brief_points": "{} mit {}, zuerst: {}",
    "brief_labels": "{} mit einem {}, beschriftet mit {}.",
    "brief_chart_or_picture": "Diagramm oder Bild",
    "brief_diagram": "Schaubild",
    "brief_graphic": "{} mit einem großen Bild oder Diagramm.",
    "brief_table": "{} mit einer Tabelle aus {} und {}.",
    "table": "Eine Tabelle aus {} und {}.",
    "table_row": "Zeile {}: {}.",
    "vertical_axis": "Die senkrechte Achse reicht von {} bis {}.",
    "horizontal_axis": "Unten steht: {}.",
    "legend": "Die Legende lautet: {}.",
    "legend_entry": "{} in {}",
    "labels": "Die Beschriftungen lauten: {}.",
    "edges": "In den Ecken: {}.",
    "graphic": "Ein großes Bild oder Diagramm bedeckt etwa {} Prozent der Folie, {}.",
    "places": {"left": "links", "right": "rechts", "top": "oben", "bottom": "unten",
               "middle": "in der Mitte"},
    "dark": "Es ist eine dunkle Folie mit heller Schrift.",
    "light": "Es ist eine helle Folie.",
    "no_text": "Das geteilte Bild zeigt keinen lesbaren Text.",
    "nothing_else": " Sonst ist auf der Folie kein Text lesbar.",
    "added": "Neu auf „{}“: {}",
    "no_other_change": " Sonst keine Änderung.",
    "colours": {"red": "Rot", "orange": "Orange", "yellow": "Gelb", "green": "Grün",
                "teal": "Türkis", "blue": "Blau", "purple": "Lila", "pink": "Rosa",
                "grey": "Grau", "black": "Schwarz", "white": "Weiß"},
}

TABLES = {"en": ENGLISH, "de": GERMAN}


def phrases(language):
    """The table for a language tag such as "de", "de-DE" or "de_AT.UTF-8"; English otherwise."""
    if not isinstance(language, str):
        return ENGLISH
    return TABLES.get(language.replace("_", "-").split("-")[0].lower(), ENGLISH)


def count(table, number, noun):
    singular, plural = table[noun]
    word = table["numbers"][number] if number < len(table["numbers"]) else str(number)
    return "{} {}".format(word, singular if number == 1 else plural)


def listing(table, items):
    return items[0] if len(items) == 1 else ", ".join(items[:-1]) + " {} ".format(
        table["and"]) + items[-1]
