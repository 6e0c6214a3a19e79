#!/usr/bin/python3
"""Runs Orca with its debug file written line by line.

    orca_line_buffered.py DEBUG_FILE [more orca arguments]

Orca writes its --debug-file with the default block buffering, so what it said reaches
the file late or only when it exits. This opens that one file line-buffered and then
runs Orca as its own launcher does, with --debug --debug-file DEBUG_FILE.
"""
import builtins
import runpy
import sys

debug_file = sys.argv[1]
plain_open = builtins.open


def line_buffered_open(file, mode="r", *arguments, **options):
    if file == debug_file and "w" in mode:
        return plain_open(file, mode, buffering=1)
    return plain_open(file, mode, *arguments, **options)


builtins.open = line_buffered_open
sys.argv = ["orca", "--debug", "--debug-file", debug_file] + sys.argv[2:]
runpy.run_path("/usr/bin/orca", run_name="__main__")
