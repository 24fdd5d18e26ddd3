#!/usr/bin/env python3
"""The cases of check_commands.py: a document whose commands work passes, and
one that shows a command that fails, prints other than it shows or ends with
a status it does not show fails, as do notes and blocks it cannot take.

    tests/docs/check_commands_test.py

Each case is a small Markdown document checked against a clone and a folder
of programs made here (a `gridpin` that only draws its picture, a package of
one file), so nothing here depends on the build.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_commands.py")
SOURCE = os.path.dirname(os.path.dirname(HERE))

# The window stand-in: draws its "picture" where --screenshot says, and
# without one says there is no display, as the window does.
GRIDPIN = """#!/bin/sh
while [ $# -gt 0 ]; do
  if [ "$1" = --screenshot ]; then echo picture > "$2"; exit 0; fi
  shift
done
echo "gridpin needs a graphical session" >&2
exit 1
"""

CASES = [
    # name, document, passes, what a failure must say
    ("a command that works", "```sh\ntrue\n```\n", True, None),
    ("a command that fails", "```sh\ntrue\nfalse   # here\n```\n", False, "false   # here\n  ended with status 1"),
    ("a command that is not there", "```sh\ngridpin-nothing --help\n```\n", False, "status 127"),
    ("a prompt in a sh block", "```sh\n$ true\n```\n", False, "show commands with their output as ```console"),
    ("output as shown", "```console\n$ echo hello\nhello\n```\n", True, None),
    ("output other than shown", "```console\n$ echo hello\nbye\n```\n", False, "-bye\n    +hello"),
    ("output left out where shown so", "```console\n$ printf 'a\\nb\\nc\\n'\na\n...\n$ echo d\nd\n```\n", True, None),
    ("a line shown that is not printed", "```console\n$ printf 'a\\nc\\n'\na\n...\nb\n```\n", False,
     "printed other than it shows"),
    ("stderr with stdout", "```console\n$ echo oops >&2\noops\n```\n", True, None),
    ("a status shown", "```console\n$ false\n$ echo $?\n1\n```\n", True, None),
    ("a status shown wrongly", "```console\n$ false\n$ echo $?\n0\n```\n", False, "-0\n    +1"),
    ("a status not shown", "```console\n$ false\n```\n", False, "ended with status 1"),
    ("the home folder as a user sees it", "```console\n$ pwd\n/home/you\n$ echo $HOME\n/home/you\n```\n", True,
     None),
    ("the examples' files are there", "```sh\ntest -s track.csv\ntest -s logs/monday.csv\nzcat old-log.csv.gz >/dev/null\n```\n",
     True, None),
    ("a file note", "<!-- docs: file notes/a.txt -->\n```text\nhi\n```\n\n```console\n$ cat notes/a.txt\nhi\n```\n",
     True, None),
    ("a file note outside the home folder", "<!-- docs: file ../a.txt -->\n```text\nhi\n```\n", False,
     "names a file in the home folder"),
    ("each section its own home folder",
     "## one\n\n<!-- docs: file b.txt -->\n```text\nb\n```\n\n## two\n\n```console\n$ test -e b.txt\n$ echo $?\n1\n```\n",
     True, None),
    ("an unknown note", "<!-- docs: sometimes -->\n```sh\ntrue\n```\n", False, "unknown docs note \"sometimes\""),
    ("a note far from its block", "<!-- docs: clone -->\nSome text.\n\n```sh\ntrue\n```\n", False,
     "must stand right before its block"),
    ("a note with no block", "Text.\n\n<!-- docs: clone -->\n", False, "a docs note with no block after it"),
    ("a block that does not say what it holds", "```\nrm -rf /\n```\n", False, "does not say what it holds"),
    ("a block never closed", "```sh\ntrue\n", False, "never closed"),
    ("text blocks are not run", "```text\nfalse\n```\n\n```ini\nKEY=1\n```\n", True, None),
    ("in the clone", "<!-- docs: clone -->\n```sh\ntest -f .ci/run\n```\n", True, None),
    ("what CI runs is left to it", "<!-- docs: clone -->\n```sh\nscripts/ci-only --all   # long\n```\n", True, None),
    ("what CI does not run is run", "<!-- docs: clone -->\n```sh\nscripts/not-in-ci\n```\n", False,
     "scripts/not-in-ci\n  ended with status 127"),
    ("a CI command with its output", "<!-- docs: clone -->\n```console\n$ scripts/ci-only --all\ndone\n```\n",
     False, "run by .ci/run, so its output cannot be shown"),
    ("the window drawn offscreen", "```sh\ngridpin track.csv\n```\n", True, None),
    ("the window without a display", "```console\n$ gridpin\ngridpin needs a graphical session\n$ echo $?\n1\n```\n",
     True, None),
    ("a sudo command with no safe form", "```sh\nsudo reboot\n```\n", False, "knows no safe form"),
    ("removing a package that was made", "<!-- docs: clone -->\n```sh\nsudo apt remove fakepkg\n```\n", True, None),
    ("removing a package that was not made", "<!-- docs: clone -->\n```sh\nsudo apt purge gridpin-nothing\n```\n",
     False, "gridpin-nothing: not a package made in build/release"),
    ("installing a package that was made",
     "<!-- docs: clone -->\n```sh\nsudo apt install ./build/release/fakepkg_1.0_all.deb\n```\n", True, None),
    ("installing a package that was not made",
     "<!-- docs: clone -->\n```sh\nsudo apt install ./build/release/fakepkg_2.0_all.deb\n```\n", False,
     "ended with status"),
    ("removing a system file under the scratch folder", "```sh\nsudo rm -r /etc/gridpin-nothing\n```\n", False,
     "rm: cannot remove '/etc/gridpin-nothing'"),
    ("links that lead somewhere",
     "# Top\n\n## Settings (setup.ini)\n\nSee [it](#settings-setupini), [top](#top), [the sample](docs/sample/track.csv), "
     "![a picture](window/icons/gridpin-32.png), [a site](https://example.org/x#y).\n", True, None),
    ("a link to a heading that is not there", "## Settings (setup.ini)\n\nSee [setup.ini](#setupini).\n", False,
     "a link to #setupini, a heading"),
    ("a link to a file that is not there", "See [Performance](docs/performance.md).\n", False,
     "a link to docs/performance.md, which is not there"),
    ("a heading's second anchor", "## Windows\n\n## Windows\n\n[second](#windows-1)\n", True, None),
    ("removing a file of the home folder by its whole path",
     "<!-- docs: file notes/x -->\n```text\nx\n```\n\n```sh\nsudo rm -r /home/you/notes\ntest ! -e notes\n```\n", True,
     None),
]


class CheckCommands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="gridpin-docs-test-")
        cls.bin = os.path.join(cls.work, "bin")
        cls.root = os.path.join(cls.work, "clone")
        os.makedirs(cls.bin)
        with open(os.path.join(cls.bin, "gridpin"), "w") as f:
            f.write(GRIDPIN)
        os.chmod(os.path.join(cls.bin, "gridpin"), 0o755)
        # The files the checker lays out in a home folder come from the clone.
        for name in ("docs/sample/track.csv", "tests/golden/cases/trips.csv", "window/icons/gridpin-32.png"):
            os.makedirs(os.path.dirname(os.path.join(cls.root, name)), exist_ok=True)
            shutil.copyfile(os.path.join(SOURCE, name), os.path.join(cls.root, name))
        os.makedirs(os.path.join(cls.root, ".ci"))
        with open(os.path.join(cls.root, ".ci", "run"), "w") as f:
            f.write("#!/bin/sh\n# CI\nscripts/ci-only --all\n")
        package = os.path.join(cls.work, "fakepkg")
        os.makedirs(os.path.join(package, "DEBIAN"))
        with open(os.path.join(package, "DEBIAN", "control"), "w") as f:
            f.write("Package: fakepkg\nVersion: 1.0\nArchitecture: all\nMaintainer: gridpin tests <tests@localhost>\n"
                    "Description: a package of nothing\n for the checker's cases\n")
        os.makedirs(os.path.join(cls.root, "build", "release"))
        subprocess.run(["dpkg-deb", "--root-owner-group", "-b", package,
                        os.path.join(cls.root, "build", "release", "fakepkg_1.0_all.deb")],
                       check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def check(self, document):
        path = os.path.join(self.root, "doc.md")
        with open(path, "w", encoding="utf-8") as f:
            f.write(document)
        return subprocess.run([sys.executable, CHECKER, "--bin", self.bin, "--root", self.root, path],
                              capture_output=True, text=True, timeout=300)

    def test_cases(self):
        for name, document, passes, said in CASES:
            with self.subTest(name):
                ran = self.check(document)
                if passes:
                    self.assertEqual(ran.returncode, 0, ran.stderr)
                else:
                    self.assertEqual(ran.returncode, 1, ran.stdout + ran.stderr)
                    self.assertIn(said, ran.stderr)


if __name__ == "__main__":
    unittest.main()
