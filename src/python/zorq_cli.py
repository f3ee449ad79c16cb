"""Console entry points of the zorq command lines."""
import sys


def build():
    import zorq

    zorq.run_build_cli(sys.argv)


def analyze():
    import zorq

    zorq.run_analyze_cli(sys.argv)
