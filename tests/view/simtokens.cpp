/*
 * Builds each test's token world on the shared simulated backend. The constructor writes a small
 * known language file into the fixture's state directory and points the configuration at it. The
 * helpers insert and remove tokens, inject faults, and read back token state and the call log.
 * Every helper checks its fixture call with QVERIFY or QCOMPARE, so a failed setup step records a
 * failure in the running test. The binding is one process-wide object from virtualBinding, while
 * each SimTokens owns its own fixture.
 */
#include "simtokens.h"
#include "virtualbinding.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// Every text is "<key>." except where a test needs more: a conversion inside
// a text must come out verbatim.
const char* const kLanguage = R"([PylonView]
IDS_CONTACT_FIRST=Contact the bank first.
IDS_OTHER_APP=Another application.
IDS_REFRESH=Please refresh.
IDS_RETRY_DEV=Too many keys, retry.
PYLON_VERIFYPIN_ERR=Default PIN refused.
IDS_BUTTON_DEV_REFRESH=Refresh
IDS_SEL_ONE=Choose a
IDS_SAFE_DEV=key.
IDS_TABTITLE_DEVINFO=Device
IDS_TABTITLE_PIN=PIN
IDS_TABTITLE_CERTMGR=Certificates
IDS_TABTITLE_WEBSET=Web
[DeviceInfoPage]
IDC_STATIC_DEV_FORMAT_OR_USERNAME=Label:
IDC_TYPE_STATIC=Model:
IDC_TOTAL_STATIC=Total:
IDC_STATIC_FREE_SIZE=Free:
IDC_STATIC_DEV_SERIAL_NUM=Serial:
IDS_HIDE=Hide
IDS_CHANGE_LABEL=Rename
IDS_BYTE=bytes
IDS_QUILLON1000_TYPE= 1000
IDS_QUILLON2000_TYPE= 2000
IDS_QUILLON3000_TYPE= 3000
IDS_UNKNOW_TYPE=unknown model
IDS_REVISE=Renaming
IDS_NAME=name
IDS_SUCCESS=succeeded.
IDS_FAIL=failed.
IDS_USER_PIN_ERR=Wrong PIN.
IDS_RETRYNUM=Attempts left (%d):
IDS_TO_CONTACTOR=is locked; contact the bank.
[ChangeLabelDlg]
IDC_STATIC_PIN=PIN:
IDC_STATIC_LABEL=New label:
IDOK=OK
IDCANCEL=Cancel
IDS_REVISE=Rename
IDS_NAME=label
IDS_TIPS_VESPRIN=Enter the PIN and the new label.
)";

}  // namespace

// The file is written as 0409.ini and Language is set to 0409, so the library picks up exactly
// these texts. mkpath runs first because the lang subdirectory is not assumed to exist under the
// state directory.
SimTokens::SimTokens() {
    const QString dir = fx_.stateDir() + QStringLiteral("/lang");
    QDir().mkpath(dir);
    QFile file(dir + QStringLiteral("/0409.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kLanguage) > 0);
    file.close();
    setConfig(QStringLiteral("LanguageDir"), dir);
    setConfig(QStringLiteral("Language"), QStringLiteral("0409"));
}

// Rewrites every key=value line with its value repeated to exactly bytes bytes. Section headers
// and other lines without '=' are copied as they are. Example: value "PIN" with bytes 10 becomes
// "PIN PIN PI". A value that trims to empty becomes bytes spaces, and bytes 0 or less leaves every
// value empty.
void SimTokens::useLongTexts(int bytes) {
    QByteArray language;
    for (const QByteArray& line : QByteArray(kLanguage).split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0) {
            language += line + '\n';
            continue;
        }
        const QByteArray value = line.mid(equals + 1).trimmed() + ' ';
        QByteArray longValue;
        while (longValue.size() < bytes) {
            longValue += value;
        }
        language += line.left(equals + 1) + longValue.left(bytes) + '\n';
    }
    // A directory of its own keeps the short file intact. Only LanguageDir changes, so the file
    // name must stay 0409.ini to match the Language set in the constructor.
    const QString dir = fx_.stateDir() + QStringLiteral("/longlang");
    QDir().mkpath(dir);
    QFile file(dir + QStringLiteral("/0409.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(language) > 0);
    file.close();
    setConfig(QStringLiteral("LanguageDir"), dir);
}

TokenBinding& SimTokens::binding() {
    return pylon::test::virtualBinding();
}

// All three must hold. Each suite's init calls this on a throwaway instance and skips the test
// when it is false.
bool SimTokens::ready() const {
    return fx_.isValid() && binding().isCommandLoaded() && binding().isDeviceLoaded();
}

tokensim::TokenSpec SimTokens::token(const QString& id, uint32_t appFlags, const QByteArray& pin) {
    tokensim::TokenSpec recipe;
    recipe.id = id;
    recipe.label = id + QStringLiteral(" label");
    recipe.serial = QStringLiteral("SN-") + id;
    recipe.appFlags = appFlags;
    recipe.pin = pin;
    return recipe;
}

// The recipe is taken by value, so setting the tag leaves the caller's copy alone. insertNew must
// report the same reader name back.
void SimTokens::insert(const QString& reader, tokensim::TokenSpec recipe, tokensim::PinTag tag) {
    recipe.pinTag = tag;
    QCOMPARE(fx_.insertNew(recipe, reader), reader);
}

void SimTokens::remove(const QString& reader) {
    QVERIFY(fx_.remove(reader));
}

void SimTokens::setConfig(const QString& key, const QString& value) {
    QVERIFY(fx_.setConfig(key, value));
}

void SimTokens::fault(const QString& entry, const QString& reader, uint32_t code) {
    QVERIFY(fx_.setFault(entry, code, reader));
}

// -1 marks an id the fixture does not know.
int SimTokens::userPinRetries(const QString& id) const {
    const auto t = fx_.token(id);
    return t ? t->userPin.retries : -1;
}

// An unknown id gives an empty string.
QString SimTokens::label(const QString& id) const {
    const auto t = fx_.token(id);
    return t ? t->label : QString();
}

// Readers are appended in log order with duplicates kept, so size() counts the calls.
QStringList SimTokens::calls(const char* entry) const {
    QStringList readers;
    for (const auto& call : fx_.callLog()) {
        if (call.entry == QLatin1String(entry)) {
            readers << call.reader;
        }
    }
    return readers;
}
