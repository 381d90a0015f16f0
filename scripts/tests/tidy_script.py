"""scripts/tidy loaded as a module, for the tests of its functions.

scripts/tidy has no .py suffix, so it is loaded from its path.
"""

import importlib.machinery
import importlib.util
import os


def load_tidy(source_dir):
    path = os.path.join(source_dir, "scripts", "tidy")
    loader = importlib.machinery.SourceFileLoader("tidy", path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("tidy", loader))
    loader.exec_module(module)
    return module
