// throwing_callable: a test-only extension module whose calls throw C++ exceptions into the interpreter.
// Used by tests/python/test_cpp_exceptions.py.
#include <Python.h>

#include <stdexcept>

// Every call here breaks the C API's contract on purpose, as a hand-written
// extension or code reached through ctypes may: the exception unwinds through
// the interpreter's own frames, which have unwind tables, into whatever C++
// code called the interpreter.
namespace throwing_callable {

// Derives from nothing: a handler learns only that something was thrown.
struct Unlisted {
    int code;
};

// fail(*args), a function with the plain positional calling convention, as
// most hand-written extensions have.
PyObject* fail(PyObject*, PyObject*) { throw std::runtime_error("no luck in C++"); }

// Thrower(message=None, unlocked=False): an object that throws
// std::runtime_error(message) when called, or Unlisted without a message;
// unlocked, it lets the interpreter lock go first (as code between
// Py_BEGIN_ALLOW_THREADS and its end does) and throws without it. As a class
// attribute it stays what it is (no descriptor), so it can stand for a method
// of any class, including an interface subclass that the binding library
// inspects for overrides, where a built-in function would count as no
// override at all.
struct Thrower {
    PyObject_HEAD
    PyObject* message;
    bool unlocked;
};

PyObject* newThrower(PyTypeObject* type, PyObject* args, PyObject* keywords) {
    static const char* names[] = {"message", "unlocked", nullptr};
    PyObject* message = Py_None;
    int unlocked = 0;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "|Op:Thrower", const_cast<char**>(names), &message,
                                     &unlocked)) {
        return nullptr;
    }
    if (message != Py_None && !PyUnicode_Check(message)) {
        PyErr_SetString(PyExc_TypeError, "Thrower takes a str or None");
        return nullptr;
    }
    auto* self = reinterpret_cast<Thrower*>(type->tp_alloc(type, 0));
    if (self == nullptr) {
        return nullptr;
    }
    self->message = Py_NewRef(message);
    self->unlocked = unlocked != 0;
    return reinterpret_cast<PyObject*>(self);
}

void deleteThrower(PyObject* object) {
    PyTypeObject* type = Py_TYPE(object);
    Py_XDECREF(reinterpret_cast<Thrower*>(object)->message);
    type->tp_free(object);
    Py_DECREF(type);
}

PyObject* callThrower(PyObject* object, PyObject*, PyObject*) {
    const auto* self = reinterpret_cast<Thrower*>(object);
    if (self->message == Py_None) {
        if (self->unlocked) {
            PyEval_SaveThread();
        }
        throw Unlisted{7};
    }
    const char* text = PyUnicode_AsUTF8(self->message);
    if (text == nullptr) {
        return nullptr;
    }
    std::runtime_error error(text);
    if (self->unlocked) {
        PyEval_SaveThread();
    }
    throw error;
}

PyType_Slot throwerSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&newThrower)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&deleteThrower)},
    {Py_tp_call, reinterpret_cast<void*>(&callThrower)},
    {0, nullptr},
};

PyType_Spec throwerSpec = {"throwing_callable.Thrower", sizeof(Thrower), 0, Py_TPFLAGS_DEFAULT, throwerSlots};

PyMethodDef functions[] = {
    {"fail", &fail, METH_VARARGS, "Throws std::runtime_error(\"no luck in C++\") whatever it is given."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module = {PyModuleDef_HEAD_INIT, "throwing_callable", nullptr, -1, functions,
                      nullptr, nullptr, nullptr, nullptr};

}  // namespace throwing_callable

PyMODINIT_FUNC PyInit_throwing_callable() {
    PyObject* module = PyModule_Create(&throwing_callable::module);
    if (module == nullptr) {
        return nullptr;
    }
    if (PyModule_Add(module, "Thrower", PyType_FromSpec(&throwing_callable::throwerSpec)) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
