// Configuration queries (QR*) of both command libraries: the library's
// [Config] values, then the defaults below; read at every call.

#include "configaccess.h"
#include "pwsgrade.h"
#include "textcopy.h"
#include "tokenapi.h"

#include <QStringList>

#include <cstring>

using namespace pylonbackend;

namespace {

// Shared frame of the text queries: the configured value or the built-in fallback is copied into
// out, cut to size bytes including the terminator without splitting a UTF-8 character; a throw
// inside the work yields PY_ERR_STORAGE through runConfigEntry.
PYRESULT textQuery(const char* entry, const char* key, const char* fallback, char* out,
                   std::size_t size) {
    return runConfigEntry(entry, PY_ERR_STORAGE, [&](ConfigAccess& config) -> std::uint32_t {
        if (!out) {
            return PY_ERR_BAD_ARGUMENT;
        }
        const QString value = config.text(QString::fromLatin1(key), QString::fromUtf8(fallback));
        copyText(value.toUtf8(), out, size);
        return PY_OK;
    });
}

// Integer queries write through T so one helper serves both signed and unsigned outputs; the INI
// layer's parsing applies, so "12ab" reads as 12, and an unset key gives fallback.
template <class T>
PYRESULT intQuery(const char* entry, const char* key, int fallback, T* out) {
    return runConfigEntry(entry, PY_ERR_STORAGE, [&](ConfigAccess& config) -> std::uint32_t {
        if (!out) {
            return PY_ERR_BAD_ARGUMENT;
        }
        *out = static_cast<T>(config.intValue(QString::fromLatin1(key), fallback));
        return PY_OK;
    });
}

// Stores a value only when it lies within low..high inclusive; an out-of-range value is refused
// before anything is written, and a failed write reports PY_ERR_STORAGE.
PYRESULT setInt(const char* entry, const char* key, int value, int low, int high) {
    return runConfigEntry(entry, PY_ERR_STORAGE, [&](ConfigAccess& config) -> std::uint32_t {
        if (value < low || value > high) {
            return PY_ERR_BAD_ARGUMENT;
        }
        return config.setValue(QString::fromLatin1(key), QString::number(value)) ? PY_OK
                                                                                 : PY_ERR_STORAGE;
    });
}

}  // namespace

extern "C" {

// These exports receive no buffer size, so the caller's buffer must hold the tokenapi.h length
// passed here.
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

// Both pointers are checked before either is written, so one null pointer leaves the other output
// untouched.
PYLON_EXPORT PYRESULT QRGetPinLen(int32_t* minimum, int32_t* maximum) {
    return runConfigEntry("QRGetPinLen", PY_ERR_STORAGE,
                          [&](ConfigAccess& config) -> std::uint32_t {
                              if (!minimum || !maximum) {
                                  return PY_ERR_BAD_ARGUMENT;
                              }
                              *minimum = config.intValue(QStringLiteral("MinPinLength"), 6);
                              *maximum = config.intValue(QStringLiteral("MaxPinLength"), 16);
                              return PY_OK;
                          });
}

// The defaults in these getters apply only when the key is absent from the library's [Config]; a
// present but non-numeric value reads as the INI layer parses it.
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
PYLON_EXPORT PYRESULT QRGetUserPinTryNum(int32_t* count) {
    return intQuery("QRGetUserPinTryNum", "UserPinTryNum", 6, count);
}
PYLON_EXPORT PYRESULT QRGetAdmPinTryNum(int32_t* count) {
    return intQuery("QRGetAdmPinTryNum", "AdmPinTryNum", 10, count);
}
PYLON_EXPORT PYRESULT QRGetShowTrayIcon(int32_t* show) {
    return intQuery("QRGetShowTrayIcon", "ShowTrayIcon", 1, show);
}

// Only 0 and 1 are accepted, so the getter never hands back another stored value written through
// this setter.
PYLON_EXPORT PYRESULT QRSetShowTrayIcon(int32_t show) {
    return setInt("QRSetShowTrayIcon", "ShowTrayIcon", show, 0, 1);
}

// Modes 0 through 2 are accepted; anything else returns PY_ERR_BAD_ARGUMENT and leaves the stored
// mode as it was.
PYLON_EXPORT PYRESULT QRSetSoftKeyBoardMode(int32_t mode) {
    return setInt("QRSetSoftKeyBoardMode", "SoftKeyBoardMode", mode, 0, 2);
}

// Still runs through the entry frame, so the call gets the same checks and logging as the other
// exports.
PYLON_EXPORT PYRESULT QRClearSSLStat(void) {
    // No system-wide SSL session cache to clear here.
    return runConfigEntry("QRClearSSLStat", PY_ERR_STORAGE,
                          [](ConfigAccess&) -> std::uint32_t { return PY_OK; });
}

// Same two-call protocol as QLListReaders; the configured value separates
// names with ';'.
PYLON_EXPORT PYRESULT QRGetCertIssuerNameList(char* list, uint32_t* length) {
    // A null list makes this a size query that only sets *length. Example: the default value
    // yields "Virtual Bank\0\0", 14 bytes; "A; B;;" yields "A\0B\0\0", 5 bytes, because empty
    // pieces are skipped and names are trimmed.
    return runConfigEntry(
        "QRGetCertIssuerNameList", PY_ERR_STORAGE, [&](ConfigAccess& config) -> std::uint32_t {
            if (!length) {
                return PY_ERR_BAD_ARGUMENT;
            }
            QByteArray names;
            const QString value =
                config.text(QStringLiteral("CertIssuerNameList"), QStringLiteral("Virtual Bank"));
            for (const QString& name : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                names += name.trimmed().toUtf8();
                names += '\0';
            }
            names += '\0';
            const auto needed = static_cast<uint32_t>(names.size());
            // A buffer that is too small receives nothing, only the needed size, so the caller can
            // allocate and call again.
            if (list && *length < needed) {
                *length = needed;
                return PY_ERR_BUFFER_SMALL;
            }
            if (list) {
                std::memcpy(list, names.constData(), needed);
            }
            *length = needed;
            return PY_OK;
        });
}

PYLON_EXPORT int32_t QRIsInputNumber(const char* text) {
    // Returns 1 when the text holds an ASCII digit, else 0; a null text and a failure inside the
    // frame both give 0.
    return static_cast<int32_t>(runConfigEntry("QRIsInputNumber", 0, [&](ConfigAccess&) {
        return static_cast<std::uint32_t>(containsDigit(text));
    }));
}

// The second argument is ignored. A null text is rated as the empty text (1), and a failure in the
// frame also gives 1; the minimum length is the same MinPinLength that QRGetPinLen reports.
PYLON_EXPORT uint32_t QRGetPWSGrade(const char* text, int32_t) {
    return runConfigEntry("QRGetPWSGrade", 1, [&](ConfigAccess& config) {
        return pinGrade(QByteArray(text ? text : ""),
                        config.intValue(QStringLiteral("MinPinLength"), 6));
    });
}

}  // extern "C"

// Each of the 26 QR exports above has one check here; a new export needs its own line to be
// checked.
PYLON_CHECK_ABI(QRGetUserTitle);
PYLON_CHECK_ABI(QRGetHWName);
PYLON_CHECK_ABI(QRGetMsnTitle);
PYLON_CHECK_ABI(QRGetAdmTitle);
PYLON_CHECK_ABI(QRGetDefaultUserPin);
PYLON_CHECK_ABI(QRGetDefaultAdmPin);
PYLON_CHECK_ABI(QRGetDefaultHWLabel);
PYLON_CHECK_ABI(QRGetPinLen);
PYLON_CHECK_ABI(QRGetPinModeEx);
PYLON_CHECK_ABI(QRGetPinMode);
PYLON_CHECK_ABI(QRGetKRVXKeyPinMode);
PYLON_CHECK_ABI(QRGetTwoRSAType);
PYLON_CHECK_ABI(QRGetMsnType);
PYLON_CHECK_ABI(QRGetRegCertInfoLen);
PYLON_CHECK_ABI(QRGetVerifyPINTime);
PYLON_CHECK_ABI(QRGetSoftKeyBoardMode);
PYLON_CHECK_ABI(QRGetCertExpiredDays);
PYLON_CHECK_ABI(QRGetUserPinTryNum);
PYLON_CHECK_ABI(QRGetAdmPinTryNum);
PYLON_CHECK_ABI(QRGetShowTrayIcon);
PYLON_CHECK_ABI(QRSetShowTrayIcon);
PYLON_CHECK_ABI(QRSetSoftKeyBoardMode);
PYLON_CHECK_ABI(QRClearSSLStat);
PYLON_CHECK_ABI(QRGetCertIssuerNameList);
PYLON_CHECK_ABI(QRIsInputNumber);
PYLON_CHECK_ABI(QRGetPWSGrade);
