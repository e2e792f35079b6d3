#!/usr/bin/env python3
"""Prints the ids (Class.method) of the tests in a test script, one a line, so
that CMake can add each as a CTest test of its own."""
import importlib.util
import os
import sys
import unittest


def ids(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from ids(test)
        else:
            yield test.id().split(".", 1)[1]


script = sys.argv[1]
sys.path.insert(0, os.path.dirname(os.path.abspath(script)))
loaded = importlib.util.spec_from_file_location(os.path.splitext(os.path.basename(script))[0], script)
module = importlib.util.module_from_spec(loaded)
loaded.loader.exec_module(module)
for test_id in ids(unittest.TestLoader().loadTestsFromModule(module)):
    print(test_id)
