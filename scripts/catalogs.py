#!/usr/bin/env python3
"""The program's message catalogs (po/): the template made from the sources,
and the checks every catalog must pass.

  catalogs.py template   writes po/hushgate.pot from the sources (only when
                         more than its date changed)
  catalogs.py update     the template, then every catalog merged with it
  catalogs.py check      fails when the template is not what the sources give,
                         or a catalog does not compile with msgfmt --check or
                         drops or adds a "%@" or a line break; prints each
                         catalog's counts
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PO = os.path.join(ROOT, "po")
TEMPLATE = os.path.join(PO, "hushgate.pot")
# Where the texts the user sees are written: the logic, the program's entry
# point with its console lines, and hushgatectl.
SOURCE_DIRS = ["app", "engine", "alerts", "companion", "control", "hushgatectl"]
# Backend files with a console line of their own.
SOURCE_FILES = ["platform/linux/json_user_defaults.cpp"]
DESKTOP = "resources/hushgate.desktop"
METAINFO = "resources/io.hushgate.Hushgate.metainfo.xml"
ABOUT = "resources/About.txt"


def languages():
    with open(os.path.join(PO, "LINGUAS"), encoding="utf-8") as f:
        return [w for line in f for w in line.split("#")[0].split()]


def sources():
    found = []
    for folder in SOURCE_DIRS:
        for base, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    found.append(os.path.relpath(os.path.join(base, name), ROOT))
    return sorted(found) + SOURCE_FILES


def po_quote(text):
    escaped = text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t")
    return '"' + escaped + '"'


def about_paragraphs():
    # As the About box splits it: the text between blank lines, without its breaks.
    with open(os.path.join(ROOT, ABOUT), encoding="utf-8") as f:
        text = f.read()
    return [p.rstrip("\n") for p in re.split(r"\n\n+", text) if p.strip("\n")]


def run(*args):
    subprocess.run(args, cwd=ROOT, check=True)


def make_template(out):
    with tempfile.TemporaryDirectory() as work:
        code, desktop, metainfo, about = (os.path.join(work, n) for n in ("code", "desktop", "metainfo", "about"))
        run("xgettext", "--language=C++", "--from-code=UTF-8", "-k", "--keyword=uiText", "--keyword=localized", "--keyword=localizable", "--keyword=translated",
            "--add-comments=TRANSLATORS:", "--add-location=file", "--package-name=Hushgate",
            "--package-version=2.0", "--msgid-bugs-address=support@hushgate.app", "-o", code, *sources())
        run("xgettext", "--language=Desktop", "--add-location=file", "-o", desktop, DESKTOP)
        run("xgettext", "--add-location=file", "-o", metainfo, METAINFO)
        with open(about, "w", encoding="utf-8") as f:
            f.write('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n')
            for paragraph in about_paragraphs():
                f.write("#. A paragraph of the About box.\n#: %s\nmsgid %s\nmsgstr \"\"\n\n" % (ABOUT, po_quote(paragraph)))
        for part in (code, desktop, metainfo):
            with open(part, encoding="utf-8") as f:
                text = f.read()
            with open(part, "w", encoding="utf-8") as f:
                f.write(text.replace("charset=CHARSET", "charset=UTF-8"))
        run("msgcat", "--use-first", "--add-location=file", "-o", out, code, desktop, metainfo, about)
    with open(out, encoding="utf-8") as f:
        text = f.read()
    # The title line xgettext leaves for the package's own words.
    text = text.replace("# SOME DESCRIPTIVE TITLE.", "# The texts of Hushgate, for translation.", 1)
    text = text.replace("# This file is distributed under the same license as the Hushgate package.\n", "", 1)
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


def without_date(text):
    return re.sub(r'"POT-Creation-Date: [^"]*\\n"\n', "", text)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def template():
    with tempfile.TemporaryDirectory() as work:
        fresh = os.path.join(work, "hushgate.pot")
        make_template(fresh)
        if os.path.exists(TEMPLATE) and without_date(read(fresh)) == without_date(read(TEMPLATE)):
            return False
        with open(TEMPLATE, "w", encoding="utf-8") as f:
            f.write(read(fresh))
        return True


def update():
    template()
    for lang in languages():
        run("msgmerge", "--quiet", "--update", "--backup=none", "--add-location=file", "po/%s.po" % lang, "po/hushgate.pot")


def unquote(literal):
    body = literal.strip()[1:-1]
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), body)


def entries(path):
    """(msgid, msgstr, fuzzy) of every entry but the header."""
    found, current, field, fuzzy = [], {}, None, False

    def flush():
        if "msgid" in current and current["msgid"]:
            found.append((current["msgid"], current.get("msgstr", ""), fuzzy))

    for line in read(path).splitlines():
        if line.startswith("#,"):
            flush_needed = "msgid" in current
            if flush_needed:
                flush()
                current, field = {}, None
            fuzzy = "fuzzy" in line
        elif line.startswith("#"):
            continue
        elif line.startswith(("msgid ", "msgstr ", "msgctxt ")):
            key, _, literal = line.partition(" ")
            if key == "msgid" and "msgid" in current:
                flush()
                current, fuzzy = {}, fuzzy if "msgid" not in current else False
            if key in ("msgid", "msgctxt") and "msgstr" in current:
                flush()
                current, fuzzy = {}, False
            current[key] = unquote(literal)
            field = key
        elif line.startswith('"') and field:
            current[field] += unquote(line)
        elif not line.strip():
            if "msgstr" in current:
                flush()
                current, field, fuzzy = {}, None, False
    flush()
    return found


def check():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        fresh = os.path.join(work, "hushgate.pot")
        make_template(fresh)
        if not os.path.exists(TEMPLATE) or without_date(read(fresh)) != without_date(read(TEMPLATE)):
            failures.append("po/hushgate.pot is not what the sources give: run `make pot` (scripts/catalogs.py update)")
        wanted = {msgid for msgid, _, _ in entries(fresh)}
    for lang in languages():
        path = "po/%s.po" % lang
        result = subprocess.run(["msgfmt", "--check", "--statistics", "-o", os.devnull, path], cwd=ROOT,
                                capture_output=True, text=True)
        if result.returncode != 0:
            failures.append("%s does not compile:\n%s" % (path, result.stderr))
            continue
        print("%s: %s" % (path, result.stderr.strip()))
        for msgid, msgstr, fuzzy in entries(os.path.join(ROOT, path)):
            if not msgstr or fuzzy:
                continue
            if msgstr.count("%@") != msgid.count("%@"):
                failures.append('%s: "%s" has %d "%%@", its translation %d' % (path, msgid, msgid.count("%@"),
                                                                             msgstr.count("%@")))
            if msgstr.count("\n") != msgid.count("\n"):
                failures.append('%s: "%s" has %d line breaks, its translation %d' % (path, msgid, msgid.count("\n"),
                                                                                   msgstr.count("\n")))
        missing = wanted - {msgid for msgid, _, _ in entries(os.path.join(ROOT, path))}
        if missing:
            print("%s: not merged with the template yet: %d texts" % (path, len(missing)))
    for failure in failures:
        print("catalogs: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "template":
        template()
    elif command == "update":
        update()
    elif command == "check":
        sys.exit(check())
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
