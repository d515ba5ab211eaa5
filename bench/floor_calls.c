/* Floors for the call frame, built by the benchmarks as a small extension
 * module against the same limited API as quillet_core:
 *
 * is_path_allowed(requested_path, allowed_paths): the least a correct
 *   limited-API function does for the same rule: two positional arguments,
 *   no keywords, the request viewed as UTF-8, every item of an exact list or
 *   tuple checked and viewed (an item that is not a str, or cannot be
 *   encoded, must raise even after a match), the rule applied on the way.
 *
 * view_items(list): the unavoidable cost of converting a list of texts:
 *   fetch each item, view its UTF-8, store the view. Returns the item count.
 */
#define Py_LIMITED_API 0x030b0000
#include <Python.h>

#include <stdlib.h>
#include <string.h>

static char normalised(char c) { return c == '\\' ? '/' : c; }

static int equal_normalised(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (normalised(a[i]) != normalised(b[i])) return 0;
    return 1;
}

static int path_entry_covers(const char *entry, size_t n, const char *request, size_t size) {
    if (n == size && equal_normalised(entry, request, size)) return 1;
    if (n < 3 || normalised(entry[n - 3]) != '/' || entry[n - 2] != '*' || entry[n - 1] != '*') return 0;
    size_t prefix = n - 3;
    if (size < prefix || !equal_normalised(entry, request, prefix)) return 0;
    return size == prefix || normalised(request[prefix]) == '/';
}

static PyObject *item_at(PyObject *sequence, int is_tuple, Py_ssize_t i) {
    return is_tuple ? PyTuple_GetItem(sequence, i) : PyList_GetItem(sequence, i);
}

static PyObject *is_path_allowed(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
    (void)self;
    if (nargs != 2) {
        PyErr_SetString(PyExc_TypeError, "is_path_allowed() takes 2 positional arguments");
        return NULL;
    }
    Py_ssize_t size;
    const char *request = PyUnicode_AsUTF8AndSize(args[0], &size);
    if (!request) return NULL;
    PyObject *entries = args[1];
    int is_tuple = PyTuple_CheckExact(entries);
    if (!is_tuple && !PyList_CheckExact(entries)) {
        PyErr_SetString(PyExc_TypeError, "allowed_paths must be a list or tuple");
        return NULL;
    }
    int refused = memmem(request, (size_t)size, "..", 2) != NULL;
    int found = 0;
    Py_ssize_t count = is_tuple ? PyTuple_Size(entries) : PyList_Size(entries);
    for (Py_ssize_t i = 0; i < count; ++i) {
        Py_ssize_t n;
        const char *entry = PyUnicode_AsUTF8AndSize(item_at(entries, is_tuple, i), &n);
        if (!entry) return NULL;
        if (!found && !refused) found = path_entry_covers(entry, (size_t)n, request, (size_t)size);
    }
    return PyBool_FromLong(found);
}

struct view {
    const char *data;
    Py_ssize_t size;
};

static PyObject *view_items(PyObject *self, PyObject *list) {
    (void)self;
    Py_ssize_t count = PyList_Size(list);
    if (count < 0) return NULL;
    struct view *views = malloc(sizeof(struct view) * (size_t)(count ? count : 1));
    if (!views) return PyErr_NoMemory();
    for (Py_ssize_t i = 0; i < count; ++i) {
        views[i].data = PyUnicode_AsUTF8AndSize(PyList_GetItem(list, i), &views[i].size);
        if (!views[i].data) {
            free(views);
            return NULL;
        }
    }
    /* Read the views back so that storing them cannot be optimised away. */
    Py_ssize_t total = 0;
    for (Py_ssize_t i = 0; i < count; ++i) total += views[i].size;
    free(views);
    return PyLong_FromSsize_t(total >= 0 ? count : -1);
}

static PyMethodDef methods[] = {
    {"is_path_allowed", (PyCFunction)(void (*)(void))is_path_allowed, METH_FASTCALL, NULL},
    {"view_items", view_items, METH_O, NULL},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef definition = {PyModuleDef_HEAD_INIT, "floor_calls", NULL, 0, methods, NULL, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit_floor_calls(void) { return PyModule_Create(&definition); }
