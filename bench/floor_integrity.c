/* The floor for verify_integrity: the same work in plain C behind the
   cheapest calling convention, with nothing around it. SHA-512 from
   OpenSSL with the algorithm fetched once, Base64 by OpenSSL, compared
   with the expected text; returns the integrity string or raises
   ValueError. Built by bench_integrity.py. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <openssl/evp.h>
#include <string.h>

static EVP_MD *sha512;

static PyObject *verify(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
    (void)self;
    if (nargs != 2 || !PyBytes_Check(args[0]) || !PyUnicode_Check(args[1])) {
        PyErr_SetString(PyExc_TypeError, "verify(bytes, str)");
        return NULL;
    }
    unsigned char digest[64];
    char text[7 + 89] = "sha512-";
    if (!EVP_Digest(PyBytes_AS_STRING(args[0]), (size_t)PyBytes_GET_SIZE(args[0]), digest, NULL, sha512, NULL)) {
        PyErr_SetString(PyExc_RuntimeError, "digest failed");
        return NULL;
    }
    EVP_EncodeBlock((unsigned char *)text + 7, digest, 64);
    Py_ssize_t size;
    const char *expected = PyUnicode_AsUTF8AndSize(args[1], &size);
    if (!expected) return NULL;
    if (size != 95 || memcmp(expected, text, 95) != 0) {
        PyErr_SetString(PyExc_ValueError, "mismatch");
        return NULL;
    }
    return PyUnicode_FromStringAndSize(text, 95);
}

static PyMethodDef methods[] = {{"verify", (PyCFunction)(void (*)(void))verify, METH_FASTCALL, NULL}, {NULL}};
static struct PyModuleDef definition = {PyModuleDef_HEAD_INIT, "floor_integrity", NULL, -1, methods};

PyMODINIT_FUNC PyInit_floor_integrity(void) {
    sha512 = EVP_MD_fetch(NULL, "SHA512", NULL);
    return sha512 ? PyModule_Create(&definition) : PyErr_NoMemory();
}
