#!/usr/bin/env python3
"""Checks every #include "..." of our own against the layer table.

A source file belongs to the folder that holds it, which the table must name.
It may include files of its own row and of the rows below it; an include of a
row above fails, unless the table lists it as a known exception. A product
folder the table does not name fails too, and so does an exception no include
needs any more, so that the table stays the map of the tree.

Test code may use any layer, but a folder's tests/ is its own: only files in
that same tests/ may include its files. A kit the tests of several folders
share belongs in testsupport/.

With the build's list of libraries (their folders and the libraries of ours
each links), an include must also come with a link: the included folder's
library is the includer's own or one it links, directly or through others.

usage: check_layers.py <source root> <layer table> [<build>/libraries.txt]
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# Code that is not product code: tests and test kits may use any layer.
NOT_PRODUCT = ("build", ".git", "tests", "testsupport", "bench", "fuzz")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")


def read_table(path):
    """Rows (lowest first) of folders, and the known exceptions."""
    rank = {}
    names = []
    exceptions = {}
    for number, raw in enumerate(open(path, encoding="utf-8"), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("exception "):
            match = re.fullmatch(r"exception\s+(\S+)\s*->\s*(\S+)\s*:\s*(.+)", line)
            if not match:
                sys.exit(f"{path}:{number}: an exception reads 'exception FROM -> TO: reason'")
            exceptions[(match.group(1), match.group(2))] = match.group(3)
            continue
        name, sep, folders = line.partition(":")
        if not sep or not folders.split():
            sys.exit(f"{path}:{number}: a row reads 'name: folder folder ...'")
        for folder in folders.split():
            if folder in rank:
                sys.exit(f"{path}:{number}: {folder} is in two rows")
            rank[folder] = len(names)
        names.append(name.strip())
    return rank, names, exceptions


def folder_of(path, folders):
    """The table's folder that holds the file itself, or None."""
    directory = os.path.dirname(path)
    return directory if directory in folders else None


def tests_folder_of(path):
    """The tests/ folder that holds the file ("a/b/tests"), or None."""
    parts = path.split(os.sep)
    if "tests" not in parts[:-1]:
        return None
    return os.sep.join(parts[:parts.index("tests") + 1])


def check_test_includes(root):
    """Includes of a tests/ folder's files from anywhere but that folder."""
    failures = []
    for directory, subdirs, files in os.walk(root):
        subdirs[:] = sorted(d for d in subdirs if not d.startswith(".")
                            and not (directory == root and d == "build"))
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.normpath(os.path.relpath(os.path.join(directory, name), root))
            own = tests_folder_of(path)
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = os.path.normpath(match.group(1))
                    theirs = tests_folder_of(target)
                    if theirs is None or theirs == own or not os.path.isfile(os.path.join(root, target)):
                        continue
                    failures.append(f"{path}:{number}: includes {target}, which only the tests in {theirs} "
                                    f"may use; a kit several folders' tests share belongs in testsupport/")
    return failures


def read_libraries(path):
    """The library of each folder, and the libraries each library reaches."""
    library_of = {}
    links = {}
    for line in open(path, encoding="utf-8"):
        parts = line.split()
        if not parts:
            continue
        name, folders = parts[0], parts[1].split(",")
        links[name] = set(parts[2].split(",")) if len(parts) > 2 else set()
        for folder in folders:
            library_of[folder] = name
    reach = {}
    for name in links:
        seen, todo = set(), [name]
        while todo:
            for link in links.get(todo.pop(), ()):
                if link not in seen:
                    seen.add(link)
                    todo.append(link)
        reach[name] = seen
    return library_of, reach


def main():
    root, table = sys.argv[1], sys.argv[2]
    rank, names, exceptions = read_table(table)
    library_of, reach = read_libraries(sys.argv[3]) if len(sys.argv) > 3 else ({}, {})
    failures = []
    used_exceptions = set()
    for directory, subdirs, files in os.walk(root):
        subdirs[:] = sorted(d for d in subdirs if d not in NOT_PRODUCT and not d.startswith("."))
        relative_dir = os.path.relpath(directory, root)
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.normpath(os.path.join(relative_dir, name))
            own = folder_of(path, rank)
            if own is None:
                failures.append(f"{path}: its folder is in no row of {os.path.basename(table)}")
                continue
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = os.path.normpath(match.group(1))
                    if not os.path.isfile(os.path.join(root, target)):
                        continue  # a generated or a library's header
                    other = folder_of(target, rank)
                    if other is None:
                        failures.append(f"{path}:{number}: includes {target}, which is in no layer")
                        continue
                    mine, theirs = library_of.get(own), library_of.get(other)
                    if mine and theirs and mine != theirs and theirs not in reach[mine]:
                        failures.append(f"{path}:{number}: includes {target}, but {mine} does not link {theirs}")
                    if rank[other] <= rank[own]:
                        continue
                    if (own, other) in exceptions:
                        used_exceptions.add((own, other))
                        continue
                    failures.append(f"{path}:{number}: includes {target}: {other} ({names[rank[other]]}) "
                                    f"is above {own} ({names[rank[own]]})")
    failures += check_test_includes(root)
    for pair in sorted(set(exceptions) - used_exceptions):
        failures.append(f"{os.path.basename(table)}: the exception {pair[0]} -> {pair[1]} is needed no more")
    for failure in failures:
        print(failure)
    if failures:
        print(f"{len(failures)} include(s) against the layer order")
        return 1
    print(f"every include keeps to the {len(names)} layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
