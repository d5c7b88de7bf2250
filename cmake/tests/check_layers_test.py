#!/usr/bin/env python3
"""The layer check on small trees: it passes a tree that keeps to its table
and fails each kind of break, so that a passing check over the real tree
means something."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check_layers.py")

TABLE = """# lowest first
low: base
mid: middle/a middle/b
high: top
"""

LIBRARIES = """lib_base base
lib_middle middle/a,middle/b lib_base
lib_top top lib_middle
"""


class CheckLayersTest(unittest.TestCase):
    def run_check(self, files, table=TABLE, libraries=LIBRARIES):
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                    out.write(text)
            with open(os.path.join(root, "layers.txt"), "w", encoding="utf-8") as out:
                out.write(table)
            with open(os.path.join(root, "libraries.txt"), "w", encoding="utf-8") as out:
                out.write(libraries)
            result = subprocess.run([sys.executable, CHECK, root, os.path.join(root, "layers.txt"),
                                     os.path.join(root, "libraries.txt")], capture_output=True, text=True)
            return result.returncode, result.stdout

    def test_includes_of_the_own_row_and_below_pass(self):
        code, out = self.run_check({
            "base/B.h": "#pragma once\n",
            "middle/a/A.h": '#include "base/B.h"\n#include "middle/b/C.h"\n',
            "middle/b/C.h": '#include "middle/a/A.h"\n',
            "top/T.cpp": '#include "middle/a/A.h"\n#include <vector>\n#include "generated/Missing.h"\n',
            "top/tests/TTest.cpp": '#include "top/T.h"\n#include "top/tests/Kit.h"\n#include "testsupport/Shared.h"\n',
            "top/tests/Kit.h": '#include "testsupport/Shared.h"\n',
            "top/tests/deeper/More.cpp": '#include "top/tests/Kit.h"\n',
            "testsupport/Shared.h": "",
        })
        self.assertEqual(code, 0, out)

    def test_each_break_fails(self):
        cases = {
            "include of a row above": ({"base/B.h": '#include "top/T.h"\n', "top/T.h": ""}, TABLE,
                                       "top (high) is above base (low)"),
            "folder in no row": ({"elsewhere/E.h": ""}, TABLE, "its folder is in no row"),
            "include of no layer": ({"top/T.h": '#include "elsewhere/E.h"\n', "elsewhere/E.h": ""},
                                    TABLE + "other: elsewhere/deeper\n", "which is in no layer"),
            "test kit of another folder": ({"top/T.h": "", "top/tests/Kit.h": "",
                                            "middle/a/tests/ATest.cpp": '#include "top/tests/Kit.h"\n'},
                                           TABLE, "only the tests in top/tests may use"),
            "test kit from outside tests": ({"top/T.h": "", "top/tests/Kit.h": "",
                                             "testsupport/Shared.h": '#include "top/tests/Kit.h"\n'},
                                            TABLE, "only the tests in top/tests may use"),
            "exception needed no more": ({"top/T.h": ""}, TABLE + "exception base -> top: was needed\n",
                                         "needed no more"),
        }
        for name, (files, table, message) in cases.items():
            with self.subTest(name):
                code, out = self.run_check(files, table)
                self.assertEqual(code, 1, out)
                self.assertIn(message, out)

    def test_a_listed_exception_passes_and_an_unlinked_library_fails(self):
        files = {"base/B.h": '#include "top/T.h"\n', "top/T.h": ""}
        code, out = self.run_check(files, TABLE + "exception base -> top: until the move\n")
        self.assertEqual(code, 1, out)  # allowed by the table, but base does not link top
        self.assertIn("lib_base does not link lib_top", out)
        self.assertNotIn("is above", out)
        code, out = self.run_check(files, TABLE + "exception base -> top: until the move\n",
                                   LIBRARIES.replace("lib_base base\n", "lib_base base lib_top\n"))
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
