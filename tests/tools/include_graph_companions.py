#!/usr/bin/env python3
"""tools/include-graph fails on each include across the lines between the library, companion/
and the companions, one at a time, in a copy of the source folders; the copy itself passes.

Usage: include_graph_companions.py REPO

The tool is loaded once and its main() run on the copy for each include (one process instead of
one per include); each include is appended to its file and the file put back after the run.
"""
import contextlib
import io
import os
import shutil
import sys
import tempfile
import types

ROWS = [
    ("stats/stats_report.cc", "summary/sample_table.h"),
    ("app/main.cc", "run/run_main.h"),
    ("run/run_main.cc", "summary/sample_table.h"),
    ("summary/render_csv.cc", "run/run_main.h"),
    ("summary/render_csv.cc", "app/title_screen.cc"),
    ("summary/render_csv.cc", "tests/support/run_process.h"),
    ("run/run_main.cc", "app/no_such_unit.h"),
    ("run/run_main.cc", "no_such_generated.h"),
    ("services/errors.h", "companion/output_file.h"),
    ("app/answers_file.cc", "companion/output_file.h"),
    ("companion/output_file.cc", "summary/sample_table.h"),
    ("companion/output_file.cc", "run/run_main.h"),
    ("companion/output_file.cc", "app/answers_file.cc"),
    ("run/run_main.cc", "companion/output_file.cc"),
    ("summary/render_csv.cc", "companion/no_such_unit.h"),
]


def load_tool(repo):
    # The tool's file has no .py suffix: its text is run as the body of a module.
    path = os.path.join(repo, "tools", "include-graph")
    tool = types.ModuleType("include_graph")
    tool.__file__ = path
    with open(path, encoding="utf-8") as source:
        exec(compile(source.read(), path, "exec"), tool.__dict__)
    return tool


def refused(tool, tree):
    """Whether the tool fails on the tree (its report is not shown)."""
    sys.argv = ["include-graph", tree]
    with contextlib.redirect_stdout(io.StringIO()):
        return tool.main() != 0


def main():
    repo = sys.argv[1]
    tool = load_tool(repo)
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        for folder in ("app", "generate", "stats", "services", "summary", "companion"):
            shutil.copytree(os.path.join(repo, folder), os.path.join(tree, folder))
        os.makedirs(os.path.join(tree, "run"))
        open(os.path.join(tree, "run", "run_main.cc"), "w").close()
        if refused(tool, tree):
            print("the unchanged copy fails")
            return 1
        status = 0
        for file, include in ROWS:
            path = os.path.join(tree, file)
            with open(path) as f:
                kept = f.read()
            with open(path, "a") as f:
                f.write(f'#include "{include}"\n')
            if not refused(tool, tree):
                print(f"not refused: {file} -> {include}")
                status = 1
            with open(path, "w") as f:
                f.write(kept)
        return status


if __name__ == "__main__":
    sys.exit(main())
