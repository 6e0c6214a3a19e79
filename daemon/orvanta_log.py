"""The daemon's log: one line per message on standard error, which the kit passes on.

Standard output carries protocol lines only, so nothing else may print there.
"""

import sys


def logger(source):
    """A log function whose lines start with `source`, the module that writes them."""

    def log(message):
        print(source + ": " + message, file=sys.stderr, flush=True)

    return log
