/* A small PKCS#11 module of the tests' own, for what SoftHSM2 cannot do:
 * tokens that appear and disappear, a PIN that counts down through the
 * count-low and final-try flags to locked, and a module without
 * C_WaitForSlotEvent. The test drives it through the fakep11_* functions,
 * reached by loading the same file. */

#include <p11-kit/pkcs11.h>

#include <pthread.h>
#include <string.h>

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

void fakep11_set_wait_support(int on) {
    canWait = on;
}

static CK_RV initialize(void* args) {
    (void)args;
    pthread_mutex_lock(&lock);
    CK_RV rv = initialised ? CKR_CRYPTOKI_ALREADY_INITIALIZED : CKR_OK;
    initialised = 1;
    pthread_mutex_unlock(&lock);
    return rv;
}

static CK_RV finalize(void* reserved) {
    (void)reserved;
    pthread_mutex_lock(&lock);
    initialised = 0;
    pthread_cond_broadcast(&changed); /* ends a blocking wait */
    pthread_mutex_unlock(&lock);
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
    pthread_mutex_unlock(&lock);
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
    return CKR_OK;
}

static CK_RV closeSession(CK_SESSION_HANDLE session) {
    (void)session;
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
    } else if (t->triesLeft == 0) {
        rv = CKR_PIN_LOCKED;
    } else if (length == strlen(PIN) && memcmp(pin, PIN, length) == 0) {
        t->triesLeft = 3;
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

static CK_FUNCTION_LIST functions;

CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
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
    *list = &functions;
    return CKR_OK;
}
