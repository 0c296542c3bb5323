"""How a test script runs under ctest. A test that needs what a machine may lack (a mount,
strace on a program built without the sanitizers, a FUSE device) is named in the script's
SEPARATE_TESTS: tests/CMakeLists.txt makes each of them a ctest test of its own, run as
`script NAME`, and the script's own ctest test leaves them out. A run in which every test
was skipped exits 77, which ctest shows as skipped rather than passed."""

import sys
import unittest

SKIPPED = 77


def _cases(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from _cases(test)
        else:
            yield test


class _CountingResult(unittest.TextTestResult):
    passed = 0

    def addSuccess(self, test):
        super().addSuccess(test)
        self.passed += 1


def unittest_main(separate):
    """The unittest cases of __main__: those named on the command line (Class.test_name), or
    all but `separate`."""
    main = sys.modules["__main__"]
    loader = unittest.TestLoader()
    names = sys.argv[1:]
    unknown = [name for name in names if name not in separate]
    if unknown:
        sys.exit(f"not one of SEPARATE_TESTS: {', '.join(unknown)}")
    if names:
        suite = loader.loadTestsFromNames(names, main)
    else:
        suite = unittest.TestSuite(test for test in _cases(loader.loadTestsFromModule(main))
                                   if test.id().split(".", 1)[1] not in separate)
    result = unittest.TextTestRunner(verbosity=2, resultclass=_CountingResult).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    # A skip can be a whole class's (in setUpClass) or one subtest's of a test that ran. A
    # script whose every test is a separate one has nothing of its own: skipped, not passed.
    sys.exit(SKIPPED if result.passed == 0 else 0)


def function_main(functions, separate):
    """`functions` in their order, each a test that raises unittest.SkipTest where it cannot
    run: those named on the command line, or all but `separate`."""
    names = sys.argv[1:]
    known = {function.__name__ for function in functions}
    unknown = [name for name in names if name not in separate or name not in known]
    if unknown:
        sys.exit(f"not one of SEPARATE_TESTS: {', '.join(unknown)}")
    chosen = [function for function in functions
              if (function.__name__ in names if names else function.__name__ not in separate)]
    skipped = 0
    for function in chosen:
        try:
            function()
        except unittest.SkipTest as reason:
            print(f"skipped {function.__name__}: {reason}")
            skipped += 1
    if skipped == len(chosen):
        sys.exit(SKIPPED)
    print("ok")
