#!/usr/bin/env python3
"""Runs the commands that README.md and docs/*.md show, so they stay true.

    tests/docs/check_commands.py --bin BIN_DIR --root CLONE [--keep] FILE.md...

Every fenced block is one of these, by the word after its opening fence:

  sh, bash, shell   commands, one a line (a line ending in \\ goes on); each
                    must end with status 0
  console           "$ COMMAND" lines, each followed by the output it shows
                    (stdout and stderr together); the command must print
                    exactly that, where a line "..." stands for any number of
                    lines; a command that ends with another status must be
                    followed by "$ echo $?" and the status it ends with
  anything else     text (xml, ini, csv, text...): not run; a block with no
                    word at all is refused, so that no command hides in one

A note in an HTML comment right before the block changes how it is taken:

  <!-- docs: clone -->      run in the clone, as the Quick start runs them
                            (elsewhere: in a user's home folder)
  <!-- docs: file PATH -->  the block is the content of the file PATH in the
                            user's home folder, written there for the
                            commands after it

Each "##" section runs in a fresh scratch folder laid out as a user's machine:
the home folder SCRATCH/home/you is the working folder, HOME points there,
BIN_DIR comes first on PATH, there is no display, and SCRATCH is left out of
what commands print (so /home/you/... is shown as a user sees it). The home
folder holds the files the examples work on (FIXTURES below) and whatever the
section's file notes and commands write there.

Commands that need what a check must not do are run in a form that does not:

  a command in the clone that .ci/run runs (scripts/test, scripts/package...)
      is checked by CI, not run again here
  scripts/start (in the clone)
      run without a display, where it converts the sample log instead of
      opening the window (its setup step finds nothing missing after
      scripts/test docs has run scripts/setup)
  gridpin [FILE...] (the window), where no output is shown
      drawn offscreen into a picture (--screenshot), which must be made; a
      console block that shows its output runs it as it is, without a display
  sudo apt install ./X.deb...
      apt-get install --simulate ./X.deb... in the clone (the packages must
      have been made; scripts/test docs makes them)
  sudo apt remove|purge NAME...
      each NAME must be a package made in build/release
  sudo cmake --install DIR, sudo cmake --build DIR --target uninstall
      with DESTDIR=SCRATCH, in the clone, keeping DIR's install manifest
  sudo rm ARG...
      absolute paths taken under SCRATCH
  any other sudo command
      refused: there is no safe form of it to check

Every link to another file of the clone, or to a heading (#anchor, as GitHub
names headings: lower case, punctuation left out, spaces as "-"), must lead
somewhere: text moved between README and docs/ leaves no link behind.

Prints what failed, with the expected and the actual output, and exits 1 when
anything did.
"""

import argparse
import difflib
import glob
import gzip
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^(`{3,})(.*)$")
NOTE = re.compile(r"^<!--\s*docs:\s*(.*?)\s*-->\s*$")
COMMAND_WORDS = {"sh", "bash", "shell"}
TIMEOUT = 1800  # seconds; scripts/start may build first

# The files a user's home folder holds before a section's commands run:
# name -> (what it is made from, relative to the clone; how).
FIXTURES = {
    "track.csv": ("docs/sample/track.csv", "copy"),
    "log.csv": ("docs/sample/track.csv", "copy"),
    "week.csv": ("tests/golden/cases/trips.csv", "copy"),
    "logs/monday.csv": ("docs/sample/track.csv", "copy"),
    "logs/tuesday.csv": ("tests/golden/cases/trips.csv", "copy"),
    "old-log.csv.gz": ("docs/sample/track.csv", "gzip"),
    "pins/red.png": ("window/icons/gridpin-32.png", "copy"),
}


class Block:
    def __init__(self, path, line, word, note, body, section):
        self.path, self.line, self.word, self.note = path, line, word, note
        self.body, self.section = body, section

    def where(self):
        return f"{self.path}:{self.line}"


class Problem(Exception):
    pass


def read_blocks(path):
    """The fenced blocks of a Markdown file, with their notes and sections."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks, problems = [], []
    section, note, note_line = 0, None, 0
    i = 0
    while i < len(lines):
        line = lines[i]
        m = FENCE.match(line)
        if m:
            fence, word = m.group(1), m.group(2).strip()
            body, j = [], i + 1
            while j < len(lines) and not lines[j].startswith(fence):
                body.append(lines[j])
                j += 1
            if j == len(lines):
                problems.append(f"{path}:{i + 1}: a block that is never closed")
            elif not word:
                problems.append(f"{path}:{i + 1}: a block that does not say what it holds "
                                "(```sh, ```console, ```xml, ```ini, ```text...)")
            else:
                blocks.append(Block(path, i + 1, word, note, body, section))
            note = None
            i = j + 1
            continue
        n = NOTE.match(line)
        if n:
            if note is not None:
                problems.append(f"{path}:{note_line}: a docs note with no block after it")
            note, note_line = n.group(1), i + 1
        elif line.strip():
            if note is not None:
                problems.append(f"{path}:{note_line}: a docs note must stand right before its block")
                note = None
            if line.startswith("## "):
                section += 1
        i += 1
    if note is not None:
        problems.append(f"{path}:{note_line}: a docs note with no block after it")
    return blocks, problems


LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")


def anchors(path):
    """The anchors of a Markdown file's headings, as GitHub makes them."""
    seen, out, in_block = {}, set(), False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if FENCE.match(line.rstrip("\n")):
                in_block = not in_block
            if in_block or not line.startswith("#"):
                continue
            title = line.lstrip("#").strip().lower()
            anchor = re.sub(r"[^\w\- ]", "", title).replace(" ", "-")
            n = seen.get(anchor, 0)
            seen[anchor] = n + 1
            out.add(anchor if n == 0 else f"{anchor}-{n}")
    return out


def broken_links(path):
    """Links of a Markdown file to files or headings that are not there."""
    problems, in_block = [], False
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, line in enumerate(lines, 1):
        if FENCE.match(line):
            in_block = not in_block
        if in_block:
            continue
        for target in LINK.findall(re.sub(r"`[^`]*`", "", line)):
            if re.match(r"^[a-z]+:", target):
                continue
            name, _, anchor = target.partition("#")
            file = os.path.normpath(os.path.join(os.path.dirname(path), name)) if name else path
            if not os.path.exists(file):
                problems.append(f"{path}:{number}: a link to {target}, which is not there")
            elif anchor and file.endswith(".md") and anchor not in anchors(file):
                problems.append(f"{path}:{number}: a link to {target}, a heading {file} does not have")
    return problems


def join_continued(lines):
    out, held = [], ""
    for line in lines:
        if line.endswith("\\"):
            held += line[:-1] + " "
            continue
        out.append(held + line)
        held = ""
    if held:
        out.append(held)
    return out


def commands_of(block):
    """(command, expected output or None) of a block that holds commands."""
    if block.word in COMMAND_WORDS:
        cmds = []
        for line in join_continued(block.body):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            if text.startswith("$ "):
                raise Problem(f"{block.where()}: a \"$ \" prompt in a ```{block.word} block: "
                              "show commands with their output as ```console")
            cmds.append([text, None])
        return cmds
    cmds = []
    body = list(block.body)
    while body and not body[-1].strip():
        body.pop()
    k = 0
    while k < len(body):
        line = body[k]
        if line.startswith("$ "):
            text = line[2:]
            while text.endswith("\\") and k + 1 < len(body):
                k += 1
                text = text[:-1] + " " + body[k]
            cmds.append([text.strip(), []])
        elif cmds:
            cmds[-1][1].append(line)
        elif line.strip():
            raise Problem(f"{block.where()}: output before the first \"$ \" command")
        k += 1
    return cmds


def without_comment(command):
    return re.sub(r"\s+#.*$", "", command).strip()


def ci_lines(root):
    path = os.path.join(root, ".ci", "run")
    if not os.path.exists(path):
        return set()
    with open(path, encoding="utf-8") as f:
        return {without_comment(line) for line in f if line.strip() and not line.lstrip().startswith("#")}


def built_packages(root):
    names = set()
    for deb in glob.glob(os.path.join(root, "build", "release", "*.deb")):
        out = subprocess.run(["dpkg-deb", "--field", deb, "Package"], capture_output=True, text=True)
        if out.returncode == 0:
            names.add(out.stdout.strip())
    return names


def matches(expected, actual):
    """Whether the actual lines are the expected ones, "..." standing for any run."""
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(matches(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and expected[0] == actual[0] and matches(expected[1:], actual[1:])


class Section:
    """A fresh user's machine for the commands of one "##" section."""

    def __init__(self, base, number, args):
        self.args = args
        self.scratch = os.path.join(base, f"section-{number}")
        self.home = os.path.join(self.scratch, "home", "you")
        os.makedirs(self.home)
        for name, (source, how) in FIXTURES.items():
            target = os.path.join(self.home, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            source = os.path.join(args.root, source)
            if how == "gzip":
                with open(source, "rb") as f, gzip.open(target, "wb") as g:
                    g.write(f.read())
            else:
                shutil.copyfile(source, target)
        self.kept_manifests = {}

    def env(self):
        env = {
            "PATH": os.path.abspath(self.args.bin) + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "LC_ALL": "C.UTF-8",
            "TZ": "UTC",
            "TERM": "dumb",
            "USER": os.environ.get("USER", "root"),
        }
        return env

    def keep_manifest(self, build_dir):
        manifest = os.path.join(self.args.root, build_dir, "install_manifest.txt")
        if manifest not in self.kept_manifests:
            content = None
            if os.path.exists(manifest):
                with open(manifest, "rb") as f:
                    content = f.read()
            self.kept_manifests[manifest] = content

    def close(self):
        for manifest, content in self.kept_manifests.items():
            if content is None:
                if os.path.exists(manifest):
                    os.remove(manifest)
            else:
                with open(manifest, "wb") as f:
                    f.write(content)

    def as_checked(self, command, in_clone, shown):
        """The form a command is run in: (shell text, folder, what it must also do), or None when
        nothing is to be run."""
        try:
            words = shlex.split(without_comment(command))
        except ValueError:
            words = []
        folder = self.args.root if in_clone else self.home
        if words and words[0] == "sudo":
            return self.sudo_form(words[1:])
        if not shown and words and words[0] == "gridpin" and not set(words[1:]) & {"--version", "-V", "--help", "-h"}:
            picture = os.path.join(self.scratch, "window.png")
            given = " ".join(shlex.quote(w) for w in words[1:])
            return (f"rm -f {shlex.quote(picture)}; QT_QPA_PLATFORM=offscreen gridpin --screenshot "
                    f"{shlex.quote(picture)} {given} && test -s {shlex.quote(picture)}", folder)
        return command, folder

    def sudo_form(self, words):
        root = self.args.root
        if words[:1] == ["apt"] or words[:1] == ["apt-get"]:
            action = words[1] if len(words) > 1 else ""
            if action == "install":
                return "apt-get install --simulate " + " ".join(shlex.quote(w) for w in words[2:]), root
            if action in ("remove", "purge"):
                made = built_packages(root)
                unknown = [w for w in words[2:] if not w.startswith("-") and w not in made]
                if unknown:
                    raise Problem(f"{', '.join(unknown)}: not a package made in build/release "
                                  f"(made: {', '.join(sorted(made)) or 'none'})")
                return None
        if words[:1] == ["cmake"]:
            dirs = [words[k + 1] for k, w in enumerate(words[:-1]) if w in ("--install", "--build")]
            if dirs and (words[1] == "--install" or words[-2:] == ["--target", "uninstall"]):
                self.keep_manifest(dirs[0])
                text = " ".join(shlex.quote(w) for w in words)
                return f"DESTDIR={shlex.quote(self.scratch)} {text}", root
        if words[:1] == ["rm"]:
            moved = [self.scratch + w if w.startswith("/") else w for w in words]
            return " ".join(shlex.quote(w) for w in moved), self.home
        raise Problem("sudo " + " ".join(words) + ": the check knows no safe form of this command")


def run(section, text, folder):
    try:
        done = subprocess.run(["bash", "--noprofile", "--norc", "-o", "pipefail", "-c", text], cwd=folder,
                              env=section.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return 124, f"(no end after {TIMEOUT} s)"
    out = done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    return done.returncode, out.replace(section.scratch, "")


def check_block(block, section, ci):
    """The failures of one block, as texts."""
    note = block.note or ""
    if note.startswith("file "):
        name = note[len("file "):].strip()
        if os.path.isabs(name) or ".." in name.split("/"):
            return [f"{block.where()}: a file note names a file in the home folder, not {name}"]
        target = os.path.join(section.home, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8") as f:
            f.write("\n".join(block.body) + "\n")
        return []
    if note not in ("", "clone"):
        return [f"{block.where()}: unknown docs note \"{note}\""]
    if block.word not in COMMAND_WORDS and block.word != "console":
        return []
    in_clone = note == "clone"
    failures = []
    try:
        commands = commands_of(block)
    except Problem as p:
        return [str(p)]
    status, unshown = 0, None
    for command, expected in commands:
        if command == "echo $?":
            out, unshown = f"{status}\n", None
            status = 0
        else:
            if unshown:
                failures.append(unshown)
            unshown = None
            if in_clone and without_comment(command) in ci:
                if expected:
                    failures.append(f"{block.where()}: {command}: run by .ci/run, so its output cannot be shown")
                continue
            try:
                form = section.as_checked(command, in_clone, expected is not None)
            except Problem as p:
                failures.append(f"{block.where()}: {p}")
                continue
            if form is None:
                status, out = 0, ""
            else:
                status, out = run(section, *form)
            if status != 0:
                unshown = (f"{block.where()}: {command}\n  ended with status {status} "
                           f"(a command shown to fail goes in a console block, followed by \"$ echo $?\")\n" + indent(out))
        if expected is not None:
            want = [line.rstrip() for line in expected]
            got = [line.rstrip() for line in out.split("\n")]
            while got and not got[-1]:
                got.pop()
            while want and not want[-1]:
                want.pop()
            if not matches(want, got):
                diff = difflib.unified_diff(want, got, "shown", "printed", lineterm="")
                failures.append(f"{block.where()}: {command}\n  printed other than it shows:\n" +
                                indent("\n".join(diff)))
    if unshown:
        failures.append(unshown)
    return failures


def indent(text):
    return "".join("    " + line + "\n" for line in text.rstrip("\n").split("\n"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", required=True, help="the folder of the programs to run")
    parser.add_argument("--root", required=True, help="the clone")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folders")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    args.root = os.path.abspath(args.root)
    ci = ci_lines(args.root)
    base = tempfile.mkdtemp(prefix="gridpin-docs-")
    failures, ran = [], 0
    try:
        for number, path in enumerate(args.files):
            blocks, problems = read_blocks(path)
            failures += problems + broken_links(path)
            section, current = None, None
            for block in blocks:
                if section is None or block.section != current:
                    if section:
                        section.close()
                    section, current = Section(base, f"{number}-{block.section}", args), block.section
                failures += check_block(block, section, ci)
                ran += block.word in COMMAND_WORDS or block.word == "console"
            if section:
                section.close()
    finally:
        if args.keep:
            print(f"scratch folders kept in {base}")
        else:
            shutil.rmtree(base, ignore_errors=True)
    for failure in failures:
        print("FAIL " + failure, file=sys.stderr)
    print(f"{' '.join(args.files)}: {ran} blocks of commands checked, "
          f"{'none' if not failures else len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
