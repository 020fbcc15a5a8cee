/* A small PKCS#11 module of the tests' own, for what SoftHSM2 cannot do:
 * tokens that appear and disappear, a PIN that counts down through the
 * count-low and final-try flags to locked, and a module without
 * C_WaitForSlotEvent. A test in the same process drives it through the
 * fakep11_* functions, reached by loading the same file; a test of another
 * process (the tool run end to end) writes lines "insert <slot> <label>" and
 * "remove <slot>" to the FIFO named by FAKEP11_CONTROL. */

#include <p11-kit/pkcs11.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define SLOTS 4
#define PIN "1234"

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int initialised;
static int canWait = 1;
static unsigned long events;   /* bumped by every insertion and removal */
static unsigned long reported; /* events a slot-event wait has returned for */

struct token {
    int present;
    char label[32];
    int triesLeft;
};
static struct token tokens[SLOTS];

static void pad(CK_UTF8CHAR* field, size_t size, const char* text) {
    size_t n = strlen(text);
    memset(field, ' ', size);
    memcpy(field, text, n < size ? n : size);
}

void fakep11_insert(int slot, const char* label) {
    pthread_mutex_lock(&lock);
    tokens[slot].present = 1;
    tokens[slot].triesLeft = 3;
    memset(tokens[slot].label, 0, sizeof tokens[slot].label);
    strncpy(tokens[slot].label, label, sizeof tokens[slot].label - 1);
    ++events;
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&lock);
}

void fakep11_remove(int slot) {
    pthread_mutex_lock(&lock);
    tokens[slot].present = 0;
    ++events;
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&lock);
}

/* A token that arrives right after the next slot count is given, before
 * the caller asks for the list itself. */
static int armedSlot = -1;
static char armedLabel[33];

void fakep11_insert_after_next_count(int slot, const char* label) {
    pthread_mutex_lock(&lock);
    armedSlot = slot;
    memset(armedLabel, 0, sizeof armedLabel);
    strncpy(armedLabel, label, sizeof armedLabel - 1);
    pthread_mutex_unlock(&lock);
}

void fakep11_set_wait_support(int on) {
    canWait = on;
}

/* What a test checks after a command: sessions left open, logins left in. */
static int openSessions;
static int loggedIn;
/* When set, C_Login fails with it: a token pulled out during a command. */
static CK_RV loginFailure = CKR_OK;

void fakep11_set_login_failure(unsigned long rv) {
    pthread_mutex_lock(&lock);
    loginFailure = rv;
    pthread_mutex_unlock(&lock);
}

int fakep11_open_sessions(void) {
    pthread_mutex_lock(&lock);
    int n = openSessions;
    pthread_mutex_unlock(&lock);
    return n;
}

int fakep11_logged_in(void) {
    pthread_mutex_lock(&lock);
    int n = loggedIn;
    pthread_mutex_unlock(&lock);
    return n;
}

static pthread_t controlThread;
static int controlRunning;
static int controlStop; /* under lock */

static void obey(char* line) {
    int slot = -1;
    char label[32] = "";
    if (sscanf(line, "insert %d %31[^\n]", &slot, label) == 2 && slot >= 0 && slot < SLOTS) {
        fakep11_insert(slot, label);
    } else if (sscanf(line, "remove %d", &slot) == 1 && slot >= 0 && slot < SLOTS) {
        fakep11_remove(slot);
    }
}

static void* control(void* path) {
    /* Read-write, so the FIFO never reports end of file between writers. */
    int fd = open((const char*)path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    char buffer[256];
    size_t used = 0;
    for (;;) {
        pthread_mutex_lock(&lock);
        int stop = controlStop;
        pthread_mutex_unlock(&lock);
        if (stop || fd < 0) {
            break;
        }
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        ssize_t n = read(fd, buffer + used, sizeof buffer - 1 - used);
        if (n <= 0) {
            continue;
        }
        used += (size_t)n;
        buffer[used] = '\0';
        char* end;
        while ((end = strchr(buffer, '\n')) != NULL) {
            *end = '\0';
            obey(buffer);
            used -= (size_t)(end + 1 - buffer);
            memmove(buffer, end + 1, used + 1);
        }
        if (used == sizeof buffer - 1) {
            used = 0; /* an over-long line is dropped */
        }
    }
    if (fd >= 0) {
        close(fd);
    }
    return NULL;
}

static CK_RV initialize(void* args) {
    (void)args;
    pthread_mutex_lock(&lock);
    CK_RV rv = initialised ? CKR_CRYPTOKI_ALREADY_INITIALIZED : CKR_OK;
    initialised = 1;
    const char* path = getenv("FAKEP11_CONTROL");
    if (rv == CKR_OK && path && *path && !controlRunning) {
        controlStop = 0;
        controlRunning = pthread_create(&controlThread, NULL, control, (void*)path) == 0;
    }
    pthread_mutex_unlock(&lock);
    return rv;
}

static CK_RV finalize(void* reserved) {
    (void)reserved;
    pthread_mutex_lock(&lock);
    initialised = 0;
    controlStop = 1;
    int joinControl = controlRunning;
    controlRunning = 0;
    pthread_cond_broadcast(&changed); /* ends a blocking wait */
    pthread_mutex_unlock(&lock);
    if (joinControl) {
        pthread_join(controlThread, NULL);
    }
    return CKR_OK;
}

static CK_RV getInfo(CK_INFO* info) {
    memset(info, 0, sizeof *info);
    info->cryptokiVersion.major = 2;
    info->cryptokiVersion.minor = 40;
    pad(info->manufacturerID, sizeof info->manufacturerID, "Pylon tests");
    pad(info->libraryDescription, sizeof info->libraryDescription, "Fake Reader");
    return CKR_OK;
}

static CK_RV getSlotList(CK_BBOOL present, CK_SLOT_ID* list, CK_ULONG* count) {
    CK_ULONG n = 0;
    pthread_mutex_lock(&lock);
    for (int i = 0; i < SLOTS; ++i) {
        if (!present || tokens[i].present) {
            if (list && n < *count) {
                list[n] = (CK_SLOT_ID)(100 + i);
            }
            ++n;
        }
    }
    const int arriving = !list ? armedSlot : -1;
    if (arriving >= 0) {
        armedSlot = -1;
    }
    pthread_mutex_unlock(&lock);
    if (arriving >= 0) {
        fakep11_insert(arriving, armedLabel);
    }
    CK_RV rv = list && n > *count ? CKR_BUFFER_TOO_SMALL : CKR_OK;
    *count = n;
    return rv;
}

static struct token* tokenOf(CK_SLOT_ID slot) {
    if (slot < 100 || slot >= 100 + SLOTS || !tokens[slot - 100].present) {
        return NULL;
    }
    return &tokens[slot - 100];
}

static CK_RV getTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO* info) {
    pthread_mutex_lock(&lock);
    struct token* t = tokenOf(slot);
    if (!t) {
        pthread_mutex_unlock(&lock);
        return CKR_TOKEN_NOT_PRESENT;
    }
    memset(info, 0, sizeof *info);
    pad(info->label, sizeof info->label, t->label);
    pad(info->manufacturerID, sizeof info->manufacturerID, "Pylon tests");
    pad(info->model, sizeof info->model, "Fake");
    pad(info->serialNumber, sizeof info->serialNumber, "FAKE0001");
    info->flags = CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | CKF_LOGIN_REQUIRED;
    if (t->triesLeft == 0) {
        info->flags |= CKF_USER_PIN_LOCKED;
    } else if (t->triesLeft == 1) {
        info->flags |= CKF_USER_PIN_FINAL_TRY;
    } else if (t->triesLeft < 3) {
        info->flags |= CKF_USER_PIN_COUNT_LOW;
    }
    info->ulTotalPublicMemory = info->ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePublicMemory = info->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
    pthread_mutex_unlock(&lock);
    return CKR_OK;
}

static CK_RV waitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID* slot, void* reserved) {
    (void)slot;
    (void)reserved;
    if (!canWait) {
        return CKR_FUNCTION_NOT_SUPPORTED;
    }
    pthread_mutex_lock(&lock);
    CK_RV rv = CKR_OK;
    /* An event stays pending until a wait reports it, as a module's slot
     * event does. */
    if ((flags & CKF_DONT_BLOCK) && events == reported) {
        rv = CKR_NO_EVENT;
    } else {
        while (initialised && events == reported) {
            pthread_cond_wait(&changed, &lock);
        }
        reported = events;
        rv = initialised ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    pthread_mutex_unlock(&lock);
    return rv;
}

/* One session per slot is enough here: the handle is the slot. */
static CK_RV openSession(CK_SLOT_ID slot, CK_FLAGS flags, void* app, CK_NOTIFY notify,
                         CK_SESSION_HANDLE* session) {
    (void)flags;
    (void)app;
    (void)notify;
    pthread_mutex_lock(&lock);
    struct token* t = tokenOf(slot);
    pthread_mutex_unlock(&lock);
    if (!t) {
        return CKR_TOKEN_NOT_PRESENT;
    }
    *session = slot;
    pthread_mutex_lock(&lock);
    ++openSessions;
    pthread_mutex_unlock(&lock);
    return CKR_OK;
}

static CK_RV closeSession(CK_SESSION_HANDLE session) {
    (void)session;
    pthread_mutex_lock(&lock);
    --openSessions;
    pthread_mutex_unlock(&lock);
    return CKR_OK;
}

static CK_RV login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR* pin,
                   CK_ULONG length) {
    (void)user;
    pthread_mutex_lock(&lock);
    struct token* t = tokenOf(session);
    CK_RV rv;
    if (!t) {
        rv = CKR_DEVICE_REMOVED;
    } else if (loginFailure != CKR_OK) {
        rv = loginFailure;
    } else if (t->triesLeft == 0) {
        rv = CKR_PIN_LOCKED;
    } else if (length == strlen(PIN) && memcmp(pin, PIN, length) == 0) {
        t->triesLeft = 3;
        ++loggedIn;
        rv = CKR_OK;
    } else {
        --t->triesLeft;
        rv = t->triesLeft == 0 ? CKR_PIN_LOCKED : CKR_PIN_INCORRECT;
    }
    pthread_mutex_unlock(&lock);
    return rv;
}

static CK_RV logout(CK_SESSION_HANDLE session) {
    (void)session;
    pthread_mutex_lock(&lock);
    --loggedIn;
    pthread_mutex_unlock(&lock);
    return CKR_OK;
}

static CK_RV findInit(CK_SESSION_HANDLE s, CK_ATTRIBUTE* t, CK_ULONG n) {
    (void)s;
    (void)t;
    (void)n;
    return CKR_OK;
}

static CK_RV find(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE* objects, CK_ULONG max, CK_ULONG* n) {
    (void)s;
    (void)objects;
    (void)max;
    *n = 0;
    return CKR_OK;
}

static CK_RV findFinal(CK_SESSION_HANDLE s) {
    (void)s;
    return CKR_OK;
}

/* Entries the tests never need to work, present as a module must have them. */
static CK_RV setPin(CK_SESSION_HANDLE s, CK_UTF8CHAR* old, CK_ULONG oldLength, CK_UTF8CHAR* pin,
                    CK_ULONG length) {
    (void)s;
    (void)old;
    (void)oldLength;
    (void)pin;
    (void)length;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

static CK_RV getAttributes(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE* t, CK_ULONG n) {
    (void)s;
    (void)o;
    (void)t;
    (void)n;
    return CKR_OBJECT_HANDLE_INVALID;
}

static CK_RV createObject(CK_SESSION_HANDLE s, CK_ATTRIBUTE* t, CK_ULONG n, CK_OBJECT_HANDLE* o) {
    (void)s;
    (void)t;
    (void)n;
    (void)o;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

static CK_RV destroyObject(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o) {
    (void)s;
    (void)o;
    return CKR_OBJECT_HANDLE_INVALID;
}

static CK_FUNCTION_LIST functions;

CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    /* A module that cannot hand out its list, for the test that it is refused. */
    const char* fails = getenv("FAKEP11_LIST_FAILS");
    if (fails && *fails == '1') {
        return CKR_GENERAL_ERROR;
    }
    functions.version.major = 2;
    functions.version.minor = 40;
    functions.C_Initialize = initialize;
    functions.C_Finalize = finalize;
    functions.C_GetInfo = getInfo;
    functions.C_GetFunctionList = C_GetFunctionList;
    functions.C_GetSlotList = getSlotList;
    functions.C_GetTokenInfo = getTokenInfo;
    functions.C_WaitForSlotEvent = waitForSlotEvent;
    functions.C_OpenSession = openSession;
    functions.C_CloseSession = closeSession;
    functions.C_Login = login;
    functions.C_Logout = logout;
    functions.C_FindObjectsInit = findInit;
    functions.C_FindObjects = find;
    functions.C_FindObjectsFinal = findFinal;
    functions.C_SetPIN = setPin;
    functions.C_GetAttributeValue = getAttributes;
    functions.C_CreateObject = createObject;
    functions.C_DestroyObject = destroyObject;
    /* A module that forgot an entry, for the test that it is refused. */
    const char* without = getenv("FAKEP11_WITHOUT_CREATE");
    if (without && *without == '1') {
        functions.C_CreateObject = NULL;
    }
    *list = &functions;
    return CKR_OK;
}
