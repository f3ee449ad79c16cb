"""Console entry points of the zorq command lines."""
import sys


def _run(command):
    # A failed run is the user's to read, not a program fault: its message
    # alone, and status 1. Usage errors, help and version raise SystemExit
    # with their own statuses, which ends the script with them.
    try:
        command(sys.argv)
    except RuntimeError as error:
        print(error, file=sys.stderr)
        sys.exit(1)


def build():
    import zorq

    _run(zorq.run_build_cli)


def analyze():
    import zorq

    _run(zorq.run_analyze_cli)
