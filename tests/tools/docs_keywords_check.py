#!/usr/bin/env python3
"""Checks that the key words of an earlier README survive a move of its rows into docs/.

Run by hand from the top of the repository after moving text out of the README:

    python3 tests/tools/docs_keywords_check.py <git revision of the earlier README>

The key words are the texts in backticks, the quoted texts (messages, file names), the names of
files, the command-line options, the OPTION keywords and the lines of the code blocks. Each must
appear in README.md or in a page of docs/, compared with runs of blanks as one blank (wrapping
differs after a move). Prints each missing key word; exit status 1 when any is missing.
"""
import glob
import re
import subprocess
import sys


def norm(text):
    return re.sub(r"\s+", " ", text)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    old = subprocess.run(["git", "show", sys.argv[1] + ":README.md"], check=True,
                         capture_output=True, text=True).stdout
    new = open("README.md").read()
    for page in sorted(glob.glob("docs/*.md")):
        new += "\n" + open(page).read()
    # Code blocks are indented: compare them without their indent too.
    hay = norm(new)
    hay_unindented = norm(re.sub(r"^ *", "", new, flags=re.M))

    keys = set(re.findall(r"`([^`]+)`", old, flags=re.S))
    keys.update(re.findall(r'"([^"\n]{2,}(?:\n[^"\n]*){0,3})"', old))
    keys.update(re.findall(
        r"\b[\w.-]+\.(?:par|txt|snp|count|log|ord|md|sh|ped|map|csv|bed|bim|fam)\b", old))
    keys.update(re.findall(r"--[a-z][\w-]*", old))
    keys.update(re.findall(r"\bOPTION \w+", old))
    keys.update(line.strip() for line in old.split("\n")
                if line.startswith("    ") and line.strip())

    missing = [k for k in sorted(keys)
               if norm(k).strip() and norm(k).strip() not in hay
               and norm(k).strip() not in hay_unindented]
    for k in missing:
        print("missing:", repr(k))
    if missing:
        sys.exit(1)
    print("every key word of the earlier README stands in README.md or docs/")


if __name__ == "__main__":
    main()
