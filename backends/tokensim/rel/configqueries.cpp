// Configuration queries (QR*): [Config] of <state>/config.ini, then
// tokensim-rel.ini beside the library, then the defaults below; read at every call.

#include "config.h"
#include "pwsgrade.h"
#include "relcommon.h"

#include <QStringList>

#include <cstring>

using namespace tokensim;

namespace {

// Copies the configured value, or the fallback, into out through copyText, capped at size. Only a
// null out is rejected, so the caller's buffer must hold size bytes. copyText's result is not
// passed back.
PYRESULT textQuery(const char* entry, const char* key, const char* fallback, char* out,
                   std::size_t size) {
    return guardCall(entry, nullptr, [&](Store& store) -> PYRESULT {
        if (!out) {
            return PY_ERR_BAD_ARGUMENT;
        }
        const QString value =
            configString(store, QString::fromLatin1(key), QString::fromUtf8(fallback));
        copyText(value.toUtf8(), out, size);
        return PY_OK;
    });
}

// The configured integer, or the fallback, is cast to T. For an unsigned T a negative value wraps,
// so -1 read as uint32_t becomes 4294967295.
template <class T>
PYRESULT intQuery(const char* entry, const char* key, int fallback, T* out) {
    return guardCall(entry, nullptr, [&](Store& store) -> PYRESULT {
        if (!out) {
            return PY_ERR_BAD_ARGUMENT;
        }
        *out = static_cast<T>(configInt(store, QString::fromLatin1(key), fallback));
        return PY_OK;
    });
}

PYRESULT setInt(const char* entry, const char* key, int value, int low, int high) {
    return guardCall(entry, nullptr, [&](Store& store) -> PYRESULT {
        if (value < low || value > high) {
            return PY_ERR_BAD_ARGUMENT;
        }
        return setConfigValue(store, QString::fromLatin1(key), QString::number(value))
                   ? PY_OK
                   : PY_ERR_STORAGE;
    });
}

}  // namespace

extern "C" {

// Title getters copy at most PYLON_TITLE_LEN bytes; the default PIN and label getters below use
// PYLON_DEFAULT_PIN_LEN and PYLON_LABEL_LEN.
PYLON_EXPORT PYRESULT QRGetUserTitle(char* text) {
    return textQuery("QRGetUserTitle", "UserTitle", "Pylon Token Manager", text, PYLON_TITLE_LEN);
}

PYLON_EXPORT PYRESULT QRGetHWName(char* text) {
    return textQuery("QRGetHWName", "HWName", "Pylon Key", text, PYLON_TITLE_LEN);
}

PYLON_EXPORT PYRESULT QRGetMsnTitle(char* text) {
    return textQuery("QRGetMsnTitle", "MsnTitle", "Pylon Key Notice", text, PYLON_TITLE_LEN);
}

PYLON_EXPORT PYRESULT QRGetAdmTitle(char* text) {
    return textQuery("QRGetAdmTitle", "AdmTitle", "Pylon Key Administrator", text, PYLON_TITLE_LEN);
}

PYLON_EXPORT PYRESULT QRGetDefaultUserPin(char* pin) {
    return textQuery("QRGetDefaultUserPin", "DefaultUserPin", "12345678", pin,
                     PYLON_DEFAULT_PIN_LEN);
}

PYLON_EXPORT PYRESULT QRGetDefaultAdmPin(char* pin) {
    return textQuery("QRGetDefaultAdmPin", "DefaultAdmPin", "88888888", pin, PYLON_DEFAULT_PIN_LEN);
}

PYLON_EXPORT PYRESULT QRGetDefaultHWLabel(char* label) {
    return textQuery("QRGetDefaultHWLabel", "DefaultHWLabel", "Pylon Key", label, PYLON_LABEL_LEN);
}

// Both outputs are required. The two keys are read independently, and nothing checks that the
// minimum is at most the maximum.
PYLON_EXPORT PYRESULT QRGetPinLen(int32_t* minimum, int32_t* maximum) {
    return guardCall("QRGetPinLen", nullptr, [&](Store& store) -> PYRESULT {
        if (!minimum || !maximum) {
            return PY_ERR_BAD_ARGUMENT;
        }
        *minimum = configInt(store, QStringLiteral("MinPinLength"), 6);
        *maximum = configInt(store, QStringLiteral("MaxPinLength"), 16);
        return PY_OK;
    });
}

// Each integer getter returns the configured value or its literal default; for example, PinModeEx
// falls back to 0.
PYLON_EXPORT PYRESULT QRGetPinModeEx(int32_t* mode) {
    return intQuery("QRGetPinModeEx", "PinModeEx", 0, mode);
}
PYLON_EXPORT PYRESULT QRGetPinMode(int32_t* mode) {
    return intQuery("QRGetPinMode", "PinMode", 0, mode);
}
PYLON_EXPORT PYRESULT QRGetKRVXKeyPinMode(int32_t* mode) {
    return intQuery("QRGetKRVXKeyPinMode", "KRVXKeyPinMode", 0, mode);
}
PYLON_EXPORT PYRESULT QRGetTwoRSAType(int32_t* flag) {
    return intQuery("QRGetTwoRSAType", "TwoRSAType", 1, flag);
}
PYLON_EXPORT PYRESULT QRGetMsnType(int32_t* mode) {
    return intQuery("QRGetMsnType", "MsnType", 1, mode);
}
// For the unsigned getters from here on, the cast in intQuery applies to negative configured
// values.
PYLON_EXPORT PYRESULT QRGetRegCertInfoLen(uint32_t* length) {
    return intQuery("QRGetRegCertInfoLen", "RegCertInfoLen", 4096, length);
}
PYLON_EXPORT PYRESULT QRGetVerifyPINTime(uint32_t* milliseconds) {
    return intQuery("QRGetVerifyPINTime", "VerifyPINTime", 1000, milliseconds);
}
PYLON_EXPORT PYRESULT QRGetSoftKeyBoardMode(int32_t* mode) {
    return intQuery("QRGetSoftKeyBoardMode", "SoftKeyBoardMode", 0, mode);
}
PYLON_EXPORT PYRESULT QRGetCertExpiredDays(uint32_t* days) {
    return intQuery("QRGetCertExpiredDays", "CertExpiredDays", 30, days);
}
// User and admin try counts default to 6 and 10 respectively.
PYLON_EXPORT PYRESULT QRGetUserPinTryNum(int32_t* count) {
    return intQuery("QRGetUserPinTryNum", "UserPinTryNum", 6, count);
}
PYLON_EXPORT PYRESULT QRGetAdmPinTryNum(int32_t* count) {
    return intQuery("QRGetAdmPinTryNum", "AdmPinTryNum", 10, count);
}
PYLON_EXPORT PYRESULT QRGetShowTrayIcon(int32_t* show) {
    return intQuery("QRGetShowTrayIcon", "ShowTrayIcon", 1, show);
}

// Only 0 and 1 are accepted.
PYLON_EXPORT PYRESULT QRSetShowTrayIcon(int32_t show) {
    return setInt("QRSetShowTrayIcon", "ShowTrayIcon", show, 0, 1);
}

// Only 0, 1 and 2 are accepted.
PYLON_EXPORT PYRESULT QRSetSoftKeyBoardMode(int32_t mode) {
    return setInt("QRSetSoftKeyBoardMode", "SoftKeyBoardMode", mode, 0, 2);
}

PYLON_EXPORT PYRESULT QRClearSSLStat(void) {
    // No system-wide SSL session cache to clear here.
    return guardCall("QRClearSSLStat", nullptr, [](Store&) -> PYRESULT { return PY_OK; });
}

// Same two-call protocol as QLListReaders; the configured value separates
// names with ';'.
PYLON_EXPORT PYRESULT QRGetCertIssuerNameList(char* list, uint32_t* length) {
    // Builds a double-null-terminated list: the value is split at ';', empty pieces are skipped,
    // and each piece is trimmed and followed by a null, with one closing null at the end. For
    // example, "A; B;" gives "A\0B\0\0", so needed is 5.
    return guardCall("QRGetCertIssuerNameList", nullptr, [&](Store& store) -> PYRESULT {
        if (!length) {
            return PY_ERR_BAD_ARGUMENT;
        }
        QByteArray names;
        const QString value = configString(store, QStringLiteral("CertIssuerNameList"),
                                           QStringLiteral("Virtual Bank"));
        for (const QString& name : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            names += name.trimmed().toUtf8();
            names += '\0';
        }
        names += '\0';
        const auto needed = static_cast<uint32_t>(names.size());
        // A null list is a size query that returns PY_OK with the size in *length. A buffer that
        // is too small gets PY_ERR_BUFFER_SMALL with the required size.
        if (list && *length < needed) {
            *length = needed;
            return PY_ERR_BUFFER_SMALL;
        }
        if (list) {
            // The copy includes the closing null, so the caller sees the full double-null
            // terminator.
            std::memcpy(list, names.constData(), needed);
        }
        *length = needed;
        return PY_OK;
    });
}

// The result is containsDigit applied to text as passed, null included.
PYLON_EXPORT int32_t QRIsInputNumber(const char* text) {
    return guardEntry<int32_t>("QRIsInputNumber", nullptr, 0,
                               [&](Store&) { return containsDigit(text); });
}

// A null text is graded as an empty string and the int argument is ignored. The minimum length
// comes from the same key and default 6 that QRGetPinLen reports, so both agree.
PYLON_EXPORT uint32_t QRGetPWSGrade(const char* text, int32_t) {
    return guardEntry<uint32_t>("QRGetPWSGrade", nullptr, 1, [&](Store& store) {
        return pinGrade(QByteArray(text ? text : ""),
                        configInt(store, QStringLiteral("MinPinLength"), 6));
    });
}

}  // extern "C"

TOKENSIM_CHECK_ABI(QRGetUserTitle);
TOKENSIM_CHECK_ABI(QRGetHWName);
TOKENSIM_CHECK_ABI(QRGetMsnTitle);
TOKENSIM_CHECK_ABI(QRGetAdmTitle);
TOKENSIM_CHECK_ABI(QRGetDefaultUserPin);
TOKENSIM_CHECK_ABI(QRGetDefaultAdmPin);
TOKENSIM_CHECK_ABI(QRGetDefaultHWLabel);
TOKENSIM_CHECK_ABI(QRGetPinLen);
TOKENSIM_CHECK_ABI(QRGetPinModeEx);
TOKENSIM_CHECK_ABI(QRGetPinMode);
TOKENSIM_CHECK_ABI(QRGetKRVXKeyPinMode);
TOKENSIM_CHECK_ABI(QRGetTwoRSAType);
TOKENSIM_CHECK_ABI(QRGetMsnType);
TOKENSIM_CHECK_ABI(QRGetRegCertInfoLen);
TOKENSIM_CHECK_ABI(QRGetVerifyPINTime);
TOKENSIM_CHECK_ABI(QRGetSoftKeyBoardMode);
TOKENSIM_CHECK_ABI(QRGetCertExpiredDays);
TOKENSIM_CHECK_ABI(QRGetUserPinTryNum);
TOKENSIM_CHECK_ABI(QRGetAdmPinTryNum);
TOKENSIM_CHECK_ABI(QRGetShowTrayIcon);
TOKENSIM_CHECK_ABI(QRSetShowTrayIcon);
TOKENSIM_CHECK_ABI(QRSetSoftKeyBoardMode);
TOKENSIM_CHECK_ABI(QRClearSSLStat);
TOKENSIM_CHECK_ABI(QRGetCertIssuerNameList);
TOKENSIM_CHECK_ABI(QRIsInputNumber);
TOKENSIM_CHECK_ABI(QRGetPWSGrade);
