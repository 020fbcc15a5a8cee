/* A command library with the title and language entry points only. */
#include "tokenapi.h"

#include <string.h>

/* The item LngGetDefaultItem hands back, starting as "0409"; only LngSetDefaultItem and fake_reset
   change it. */
static char current_item[16] = "0409";
/* Counts LngSetDefaultItem calls, so tests can see whether a language was set; fake_reset zeroes
   it. */
static int set_calls = 0;

PYLON_EXPORT PYRESULT QRGetUserTitle(char *text) {
    strcpy(text, "Fake Title");
    return PY_OK;
}

PYLON_EXPORT const char *LngLoadString(const char *section, const char *key) {
    (void)section;
    return key ? key : "";
}

PYLON_EXPORT const char *LngGetDefaultItem(void) { return current_item; }

PYLON_EXPORT PYRESULT LngSetDefaultItem(const char *item) {
    ++set_calls;
    /* At most 15 bytes are copied, so byte 15 keeps its initial zero and the item stays
       terminated, cut to 15 characters when longer. */
    strncpy(current_item, item, sizeof current_item - 1);
    return PY_OK;
}

/* Test hooks. */
PYLON_EXPORT int fake_set_calls(void) { return set_calls; }
PYLON_EXPORT void fake_reset(const char *item) {
    set_calls = 0;
    strncpy(current_item, item, sizeof current_item - 1);
}
