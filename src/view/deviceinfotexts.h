#pragma once

#include "platform/messageboxes.h"
#include "token/tokenapi.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

struct CurrentToken;
struct KeptTexts;

namespace pylon {

class TextSource;

// What the device page shows; plain values so the choices are testable
// without the page.
struct LabelRow {
    QString caption;
    QString label;
    bool canChange = false;
};
// defaultCaption: the row's own caption, used when the label can be shown.
LabelRow labelRowFor(uint32_t appFlags, const QString& label, const KeptTexts& kept,
                     const QString& defaultCaption);

// The card identifier when it is 1 to 62 bytes long, else the serial number.
QString serialTextFor(const QByteArray& cardIdentifier, const QString& serialNumber);

// "%d %s" with the size as a signed number; empty for a size of 0.
QString sizeTextFor(uint32_t size, const QString& byteWord);

// The model row (section "DeviceInfoPage"); empty for an unknown model number.
QString modelTextFor(int32_t deviceType, const QString& deviceName, const TextSource& texts);

struct Notice {
    QString text;
    BoxIcon icon = BoxIcon::None;
};
// The one message a label write ends with.
Notice labelWriteNotice(PYRESULT result, uint8_t attemptsLeft, const QString& deviceName,
                        const TextSource& texts);

}  // namespace pylon
