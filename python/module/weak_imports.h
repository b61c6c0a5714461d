// The weak imports that let older interpreters reach the version check.
// Tested by tests/python/test_module.py.
#pragma once

// Declared before they are named weak: the pragma is read in every source of
// the module, including those that never include Python.h themselves.
#include <Python.h>

// The C API functions of CPython 3.13 that older interpreters lack are
// imported weakly, so that they can load the module far enough to run the
// version check of PyInit_tarvo, which refuses them with an ImportError that
// names both versions instead of a loader error. Nothing calls them before
// the check has passed.
#pragma weak PyThreadState_GetUnchecked
#pragma weak Py_IsFinalizing
// Named by the binding library from 3.x on.
#pragma weak PyEval_GetFrameLocals
#pragma weak PyObject_ClearManagedDict
#pragma weak PyObject_VisitManagedDict
