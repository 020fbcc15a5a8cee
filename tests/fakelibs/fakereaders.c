/* A device library with three readers that records what it is given: the
 * callbacks and context per reader, and any null registration. A reader's
 * state query or registration can be made to fail. It also answers the
 * notice mode, so it can stand in as the command library too. */
#include "tokenapi.h"

#include <pthread.h>
#include <string.h>

#define READERS 3

static const char names[] = "Reader A\0Reader B\0Reader C\0";
static const char* const reader_names[READERS] = {"Reader A", "Reader B", "Reader C"};

struct registration {
    PFN_DevChangeCallback arrival;
    PFN_DevChangeCallback removal;
    void* context;
};

static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
static struct registration registrations[READERS];
static char fail_state[64];
static char fail_register[64];
static int null_registrations = 0;
static int32_t msn_type = 0;
static int present = 1;
static int loaded[READERS];

static int index_of(const char* reader) {
    for (int i = 0; i < READERS; ++i) {
        if (reader && strcmp(reader, reader_names[i]) == 0)
            return i;
    }
    return -1;
}

PYLON_EXPORT PYRESULT QLListReaders(char* buffer, uint32_t* length, uint32_t* count) {
    *count = READERS;
    if (!buffer) {
        *length = sizeof names;
        return PY_OK;
    }
    if (*length < sizeof names)
        return PY_ERR_BUFFER_SMALL;
    memcpy(buffer, names, sizeof names);
    return PY_OK;
}

PYLON_EXPORT PYRESULT QLGetDevState(const char* reader, uint32_t* state) {
    pthread_mutex_lock(&mutex);
    const int failing = strcmp(reader, fail_state) == 0;
    const int inserted = present;
    pthread_mutex_unlock(&mutex);
    if (failing)
        return PY_ERR_NO_TOKEN;
    *state = inserted && index_of(reader) >= 0 ? PY_DEVSTATE_PRESENT : 0;
    return PY_OK;
}

PYLON_EXPORT PYRESULT QLSetDevChgFunc(const char* reader, PFN_DevChangeCallback arrival,
                                      PFN_DevChangeCallback removal, void* context,
                                      uint32_t flags) {
    const int i = index_of(reader);
    if (i < 0 || flags != 0)
        return PY_ERR_BAD_ARGUMENT;
    pthread_mutex_lock(&mutex);
    PYRESULT result = PY_OK;
    if (strcmp(reader, fail_register) == 0) {
        result = PY_ERR_NO_TOKEN;
    } else {
        if (!arrival && !removal)
            ++null_registrations;
        registrations[i].arrival = arrival;
        registrations[i].removal = removal;
        registrations[i].context = context;
    }
    pthread_mutex_unlock(&mutex);
    return result;
}

PYLON_EXPORT PYRESULT CSPLoadCertToIE(const char* reader, int32_t* u1, int32_t* u2, int32_t* u3,
                                      char* text, uint32_t* length) {
    (void)u1, (void)u2, (void)u3, (void)text, (void)length;
    const int i = index_of(reader);
    if (i < 0)
        return PY_ERR_NO_TOKEN;
    pthread_mutex_lock(&mutex);
    ++loaded[i];
    pthread_mutex_unlock(&mutex);
    return PY_OK;
}

PYLON_EXPORT PYRESULT QRGetMsnType(int32_t* mode) {
    pthread_mutex_lock(&mutex);
    *mode = msn_type;
    pthread_mutex_unlock(&mutex);
    return PY_OK;
}

/* Test hooks. */
PYLON_EXPORT void fake_reset(void) {
    pthread_mutex_lock(&mutex);
    memset(registrations, 0, sizeof registrations);
    memset(loaded, 0, sizeof loaded);
    fail_state[0] = fail_register[0] = '\0';
    null_registrations = 0;
    msn_type = 0;
    present = 1;
    pthread_mutex_unlock(&mutex);
}

/* 0: every reader is empty; 1: each holds a token. */
PYLON_EXPORT void fake_set_present(int inserted) {
    pthread_mutex_lock(&mutex);
    present = inserted;
    pthread_mutex_unlock(&mutex);
}

PYLON_EXPORT void fake_fail_state(const char* reader) {
    pthread_mutex_lock(&mutex);
    strncpy(fail_state, reader, sizeof fail_state - 1);
    pthread_mutex_unlock(&mutex);
}

PYLON_EXPORT void fake_fail_register(const char* reader) {
    pthread_mutex_lock(&mutex);
    strncpy(fail_register, reader, sizeof fail_register - 1);
    pthread_mutex_unlock(&mutex);
}

PYLON_EXPORT void fake_set_msn_type(int32_t mode) {
    pthread_mutex_lock(&mutex);
    msn_type = mode;
    pthread_mutex_unlock(&mutex);
}

/* 1 when the reader holds both callbacks. */
PYLON_EXPORT int fake_registered(const char* reader) {
    const int i = index_of(reader);
    pthread_mutex_lock(&mutex);
    const int held = i >= 0 && registrations[i].arrival && registrations[i].removal;
    pthread_mutex_unlock(&mutex);
    return held;
}

/* How often a reader's token had its certificates registered. */
PYLON_EXPORT int fake_loaded(const char* reader) {
    const int i = index_of(reader);
    pthread_mutex_lock(&mutex);
    const int count = i >= 0 ? loaded[i] : 0;
    pthread_mutex_unlock(&mutex);
    return count;
}

PYLON_EXPORT int fake_null_registrations(void) {
    pthread_mutex_lock(&mutex);
    const int count = null_registrations;
    pthread_mutex_unlock(&mutex);
    return count;
}

/* Runs a reader's callback the way a device library does, with the context
 * it was given. -1: nothing registered; -2: the context is not the reader's
 * name; else the callback's result. */
PYLON_EXPORT int fake_fire(const char* reader, int arrival) {
    const int i = index_of(reader);
    if (i < 0)
        return -1;
    pthread_mutex_lock(&mutex);
    const struct registration r = registrations[i];
    pthread_mutex_unlock(&mutex);
    const PFN_DevChangeCallback callback = arrival ? r.arrival : r.removal;
    if (!callback)
        return -1;
    if (!r.context || strcmp((const char*)r.context, reader) != 0)
        return -2;
    return callback(r.context);
}
