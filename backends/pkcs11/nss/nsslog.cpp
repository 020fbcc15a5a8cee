/*
 * Defines the NSS registration log category, which shows warnings and above by default.
 */
#include "nsslog.h"

Q_LOGGING_CATEGORY(lcNss, "pylon.p11.nss", QtWarningMsg)
