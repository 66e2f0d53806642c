#!/usr/bin/env python3
"""The README's captures are what their commands print, and its figures what they draw.

Usage: readme_captures.py SOURCE-DIR BUILD-DIR

A capture is marked by a comment before its commands (an indented code block):

    <!-- capture DIR: output of line N from "TEXT"; figure FILE.svg doc/FIGURE.png -->

The commands run as one shell script in a scratch directory DIR (shared by the captures that
name it, in the README's order), where build/ is the build folder and examples/ the source's.
"output of line N" compares the standard output of the block's line N with the fenced block
that follows the commands; "from" compares it from its first line that starts with TEXT (the
README says that it shows that part); "figure" renders FILE.svg of DIR with rsvg-convert and
compares it with the PNG of the source tree. A marker can bring its own command, for a figure
whose command stands in the text: <!-- capture DIR: run "COMMAND"; figure ... -->.
"""
import os
import re
import subprocess
import sys
import tempfile

MARKER = re.compile(r"^<!-- capture (\S+): (.*) -->$")


def commands_after(lines, k):
    """The indented code block after line k, and the line after it."""
    while k < len(lines) and lines[k] == "":
        k += 1
    block = []
    while k < len(lines) and (lines[k].startswith("    ") or lines[k] == ""):
        block.append(lines[k][4:])
        k += 1
    while block and block[-1] == "":
        block.pop()
    return block, k


def fenced_after(lines, k):
    while k < len(lines) and lines[k] == "":
        k += 1
    if k >= len(lines) or not lines[k].startswith("```"):
        return None
    end = lines.index("```", k + 1)
    return "".join(line + "\n" for line in lines[k + 1:end])


def main(source, build):
    lines = open(os.path.join(source, "README.md"), encoding="utf-8").read().split("\n")
    scratch = tempfile.mkdtemp(prefix="readme-captures-")
    failures = 0
    checked = 0
    for k, line in enumerate(lines):
        marker = MARKER.match(line)
        if not marker:
            continue
        where, what = marker.group(1), marker.group(2)
        directory = os.path.join(scratch, where)
        if not os.path.isdir(directory):
            os.mkdir(directory)
            os.symlink(build, os.path.join(directory, "build"))
            os.symlink(os.path.join(source, "examples"), os.path.join(directory, "examples"))
        own = re.search(r'run "([^"]*)"', what)
        block, after = ([own.group(1)], k + 1) if own else commands_after(lines, k + 1)
        shown = re.search(r"output of line (\d+)", what)
        capture = os.path.join(scratch, "capture")
        script = list(block)
        if shown:
            script[int(shown.group(1)) - 1] += ' > "$CAPTURE"'
        env = dict(os.environ, CAPTURE=capture)
        run = subprocess.run(["bash", "-e", "-c", "\n".join(script)], cwd=directory, env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        place = f"README.md:{k + 1}"
        if run.returncode != 0:
            print(f"{place}: the commands failed ({run.returncode}): {run.stderr}")
            failures += 1
            continue
        if shown:
            expected = fenced_after(lines, after)
            got = open(capture, encoding="utf-8").read()
            start = re.search(r'from "([^"]*)"', what)
            if start:
                at = ("\n" + got).find("\n" + start.group(1))
                got = got[at:] if at >= 0 else got
            if got != expected:
                print(f"{place}: the capture differs from what line {shown.group(1)} prints:\n{got}")
                failures += 1
        figure = re.search(r"figure (\S+) (\S+)", what)
        if figure:
            rendered = os.path.join(scratch, "figure.png")
            subprocess.run(["rsvg-convert", os.path.join(directory, figure.group(1)), "-o",
                            rendered], check=True)
            with open(rendered, "rb") as a, open(os.path.join(source, figure.group(2)), "rb") as b:
                if a.read() != b.read():
                    print(f"{place}: {figure.group(2)} is not the figure of its command: "
                          f"rsvg-convert {where}/{figure.group(1)} -o {figure.group(2)}")
                    failures += 1
        checked += 1
    subprocess.run(["rm", "-rf", scratch])
    print(f"{checked} captures checked, {failures} differ")
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])))
