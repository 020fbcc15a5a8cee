/* A device library that lacks QLDisconnectDev. */
#include "tokenapi.h"

#include <string.h>

/* A multi-string list: one name, its terminator, then the explicit zero that ends the list; sizeof
   counts both zeros, 11 + 2 = 13 bytes. */
static const char names[] = "Fake Reader\0";

PYLON_EXPORT PYRESULT QLListReaders(char *buffer, uint32_t *length, uint32_t *count) {
    *count = 1;
    /* A null buffer is a size query: the caller learns how much to allocate, then calls again. */
    if (!buffer) {
        *length = sizeof names;
        return PY_OK;
    }
    /* A buffer shorter than the whole list gets nothing copied. */
    if (*length < sizeof names) return PY_ERR_BUFFER_SMALL;
    memcpy(buffer, names, sizeof names);
    return PY_OK;
}

/* Only the exact name the listing gives reads as holding a token; any other reader reads as empty. */
PYLON_EXPORT PYRESULT QLGetDevState(const char *reader, uint32_t *state) {
    *state = strcmp(reader, "Fake Reader") == 0 ? PY_DEVSTATE_PRESENT : 0;
    return PY_OK;
}

PYLON_EXPORT PYRESULT QLSetDevChgFunc(const char *r, PFN_DevChangeCallback a,
                                      PFN_DevChangeCallback rm, void *c, uint32_t f) {
    (void)r, (void)a, (void)rm, (void)c, (void)f;
    return PY_OK;
}

/* Every connection gets handle 1, whatever the reader. */
PYLON_EXPORT PYRESULT QLConnectDev(const char *reader, PYHANDLE *handle) {
    (void)reader;
    *handle = 1;
    return PY_OK;
}

PYLON_EXPORT PYRESULT QLBeginTransaction(PYHANDLE h) { (void)h; return PY_OK; }
PYLON_EXPORT PYRESULT QLEndTransaction(PYHANDLE h) { (void)h; return PY_OK; }
