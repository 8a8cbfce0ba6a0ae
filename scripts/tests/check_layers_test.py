#!/usr/bin/env python3
"""scripts/check-layers on small trees: includes in both forms, plain and relative, allowed and not."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-layers")

# (file, include as written, the complaint it must give or None when it is allowed)
CASES = [
    ("src/A.cpp", '"grid/QZvGrid.h"', None),
    ("grid/B.cpp", '"src/UnitSectionBase.h"', "grid/B.cpp:1: includes from src/"),
    ("grid/B.cpp", "<src/UnitSectionBase.h>", "grid/B.cpp:1: includes from src/"),
    # relative, beside the including file
    ("src/A.cpp", '"../grid/QZvGrid.h"', None),
    ("src/A.cpp", '"./UnitSectionBase.h"', None),
    ("grid/B.cpp", '"../src/UnitSectionBase.h"', "grid/B.cpp:1: includes from src/"),
    ("grid/sub/C.cpp", '"../../Threads/UnitThread.h"', "grid/sub/C.cpp:1: includes from Threads/"),
    ("Shared/D.h", '"./../crypto/ScAES.h"', "Shared/D.h:1: includes from crypto/"),
    # a name that starts in an allowed folder and leaves it again
    ("grid/E.cpp", '"Shared/../src/UnitSectionBase.h"', "grid/E.cpp:1: includes from src/"),
    ("grid/E.cpp", "<Shared/../src/UnitSectionBase.h>", "grid/E.cpp:1: includes from src/"),
    # out of the project
    ("Shared/F.cpp", '"../../Shared/UnitUtils.h"', "Shared/F.cpp:1: includes ../../Shared/UnitUtils.h, which leads out"),
    # tests may use the test support, relatively too, and no more than that
    ("Shared/tests/G.cpp", '"../../testsupport/ScratchDir.h"', None),
    ("Shared/tests/G.cpp", '"../../ObjectList/UnitResultList.h"', "Shared/tests/G.cpp:1: includes from ObjectList/"),
]

# The files the cases include, so that the relative ones are found where the compiler would find them.
FILES = ["grid/QZvGrid.h", "src/UnitSectionBase.h", "Threads/UnitThread.h", "crypto/ScAES.h", "Shared/UnitUtils.h",
         "testsupport/ScratchDir.h", "ObjectList/UnitResultList.h"]


def run(root):
    done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
    return done.returncode, done.stderr


class CheckLayers(unittest.TestCase):
    def test_each_include(self):
        for file, include, complaint in CASES:
            with self.subTest(file=file, include=include), tempfile.TemporaryDirectory() as root:
                for name in FILES:
                    os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
                    open(os.path.join(root, name), "w").close()
                path = os.path.join(root, file)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write(f"#include {include}\n")
                code, errors = run(root)
                if complaint is None:
                    self.assertEqual((code, errors), (0, ""))
                else:
                    self.assertEqual(code, 1, errors)
                    self.assertIn(complaint, errors)

    def test_the_project_itself_keeps_its_layers(self):
        self.assertEqual(run(os.path.join(os.path.dirname(SCRIPT), "..")), (0, ""))


if __name__ == "__main__":
    unittest.main()
