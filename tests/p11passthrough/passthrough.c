/* A PKCS#11 module for tests that forwards every call to the module named by
 * PASSTHROUGH_P11_MODULE. With PASSTHROUGH_P11_PIN set it logs every new
 * session in with that PIN and tells its caller that the token needs no
 * login, so a headless browser, which cannot ask for a PIN, can use the
 * token's keys. With PASSTHROUGH_P11_REMOVED naming a file that exists, every
 * token looks taken out, to every process using the module at once (the tool
 * and a browser). Never part of the product.
 *
 * Each C_GetFunctionList call hands out a list of its own and initialisation
 * is counted, as p11-kit's proxy does: several users in one process (the
 * device library and NSS) each initialise and finalise their own. */
#include <p11-kit/pkcs11.h>

#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define LISTS 16

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static void* target_handle;
static CK_FUNCTION_LIST* target;
static CK_FUNCTION_LIST lists[LISTS];
static int lists_given;
static int init_count;

static const char* pin(void) {
    const char* p = getenv("PASSTHROUGH_P11_PIN");
    return p && *p ? p : NULL;
}

static int removed(void) {
    const char* path = getenv("PASSTHROUGH_P11_REMOVED");
    return path && *path && access(path, F_OK) == 0;
}

static CK_RV pt_Initialize(CK_VOID_PTR args) {
    CK_RV rv = CKR_OK;
    pthread_mutex_lock(&lock);
    if (init_count == 0) {
        rv = target->C_Initialize(args);
        if (rv == CKR_CRYPTOKI_ALREADY_INITIALIZED) {
            rv = CKR_OK;
        }
    }
    if (rv == CKR_OK) {
        ++init_count;
    }
    pthread_mutex_unlock(&lock);
    return rv;
}

static CK_RV pt_Finalize(CK_VOID_PTR reserved) {
    CK_RV rv = CKR_OK;
    pthread_mutex_lock(&lock);
    if (init_count == 0) {
        rv = CKR_CRYPTOKI_NOT_INITIALIZED;
    } else if (--init_count == 0) {
        rv = target->C_Finalize(reserved);
    }
    pthread_mutex_unlock(&lock);
    return rv;
}

static CK_RV pt_GetInfo(CK_INFO_PTR info) {
    CK_RV rv = target->C_GetInfo(info);
    if (rv == CKR_OK) {
        memset(info->libraryDescription, ' ', sizeof info->libraryDescription);
        memcpy(info->libraryDescription, "Pass-through", 12);
    }
    return rv;
}

static CK_RV pt_GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
    CK_RV rv = target->C_GetSlotInfo(slot, info);
    if (rv == CKR_OK && removed()) {
        info->flags &= ~(CK_FLAGS)CKF_TOKEN_PRESENT;
    }
    return rv;
}

static CK_RV pt_GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
    if (removed()) {
        return CKR_TOKEN_NOT_PRESENT;
    }
    CK_RV rv = target->C_GetTokenInfo(slot, info);
    if (rv == CKR_OK && pin()) {
        info->flags &= ~(CK_FLAGS)CKF_LOGIN_REQUIRED;
    }
    return rv;
}

static CK_RV pt_OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR app, CK_NOTIFY notify,
                            CK_SESSION_HANDLE_PTR session) {
    if (removed()) {
        return CKR_TOKEN_NOT_PRESENT;
    }
    CK_RV rv = target->C_OpenSession(slot, flags, app, notify, session);
    const char* p = pin();
    if (rv == CKR_OK && p) {
        CK_SESSION_INFO info;
        if (target->C_GetSessionInfo(*session, &info) == CKR_OK &&
            (info.state == CKS_RO_PUBLIC_SESSION || info.state == CKS_RW_PUBLIC_SESSION)) {
            target->C_Login(*session, CKU_USER, (CK_UTF8CHAR_PTR)p, (CK_ULONG)strlen(p));
        }
    }
    return rv;
}

static CK_RV pt_Login(CK_SESSION_HANDLE s, CK_USER_TYPE user, CK_UTF8CHAR_PTR p, CK_ULONG n) {
    if (pin() && user == CKU_USER) {
        return CKR_OK; /* already logged in by the session's opening */
    }
    return target->C_Login(s, user, p, n);
}

static CK_RV pt_Logout(CK_SESSION_HANDLE s) {
    if (pin()) {
        return CKR_OK; /* the login belongs to the whole application */
    }
    return target->C_Logout(s);
}

CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR out) {
    if (!out) {
        return CKR_ARGUMENTS_BAD;
    }
    CK_RV rv = CKR_OK;
    pthread_mutex_lock(&lock);
    if (!target) {
        const char* path = getenv("PASSTHROUGH_P11_MODULE");
        CK_C_GetFunctionList get = NULL;
        target_handle = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : NULL;
        if (target_handle) {
            get = (CK_C_GetFunctionList)dlsym(target_handle, "C_GetFunctionList");
        }
        if (!get || get(&target) != CKR_OK) {
            target = NULL;
            rv = CKR_GENERAL_ERROR;
        }
    }
    if (rv == CKR_OK) {
        CK_FUNCTION_LIST* list = &lists[lists_given++ % LISTS];
        *list = *target;
        list->C_Initialize = pt_Initialize;
        list->C_Finalize = pt_Finalize;
        list->C_GetInfo = pt_GetInfo;
        list->C_GetSlotInfo = pt_GetSlotInfo;
        list->C_GetTokenInfo = pt_GetTokenInfo;
        list->C_OpenSession = pt_OpenSession;
        list->C_Login = pt_Login;
        list->C_Logout = pt_Logout;
        *out = list;
    }
    pthread_mutex_unlock(&lock);
    return rv;
}
