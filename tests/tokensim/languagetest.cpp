/*
 * Checks the shipped language files and the language entry points LngLoadString, LngSetDefaultItem
 * and LngGetDefaultItem. A small INI reader of its own parses each file into a map of
 * "Section/KEY" to value, so the files are checked apart from the library's parsing, and usedKeys
 * lists what the tool looks up. Each test gets a fresh TokenSimFixture from init, which cleanup
 * drops again. The entry-point tests set items, point LanguageDir at files they write, and check
 * fallback, persistence through the CLI, and how long returned text stays valid.
 */
#include "languagetest.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <thread>

using pylon::test::TokenSimFixture;

namespace {

using Texts = QMap<QString, QString>;  // "Section/KEY" -> raw value

// A deliberately small reader, independent of the library's INI code.
Texts readLanguageFile(const QString& path) {
    QFile file(path);
    Texts texts;
    // A missing or unreadable file gives an empty map; filesHoldTheSameKeys catches that for the
    // English file through its isEmpty check.
    if (!file.open(QIODevice::ReadOnly)) {
        return texts;
    }
    QString section;
    // Splitting on '\n' alone leaves the '\r' of CRLF lines in place, and trimmed() removes it
    // along with other surrounding whitespace.
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // The comment check runs after trimming, so indented ';' lines are skipped too.
        if (line.isEmpty() || line.startsWith(';')) {
            continue;
        }
        // A header sets the section for the lines after it; keys before any header get an empty
        // section and come out as "/KEY".
        if (line.startsWith('[') && line.endsWith(']')) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // eq > 0 drops lines with no '=' and lines whose key would be empty. Only the first '='
        // splits, so "Both = a=b" under [S] gives "S/Both" -> "a=b". A repeated key replaces the
        // earlier value.
        if (eq > 0) {
            texts.insert(section + '/' + line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
        }
    }
    return texts;
}

// For example, item "0409" gives <binDir>/tokensim-lang/0409.ini.
QString langPath(const QString& item) {
    return TokenSimFixture::binDir() + "/tokensim-lang/" + item + ".ini";
}

// The sections and keys the tool looks texts up by.
const QMap<QString, QStringList>& usedKeys() {
    // This function-local static is built once, on first use. The same key may appear under
    // several sections, since each list belongs to its section.
    static const QMap<QString, QStringList> keys{
        {"PylonView",
         {"IDS_SEL_ONE", "IDS_SAFE_DEV", "IDS_BUTTON_DEV_REFRESH", "IDS_RETRY_DEV",
          "IDS_CONTACT_FIRST", "IDS_OTHER_APP", "IDS_REFRESH", "IDS_TABTITLE_DEVINFO",
          "IDS_TABTITLE_PIN", "IDS_TABTITLE_CERTMGR", "IDS_TABTITLE_WEBSET",
          "PYLON_VERIFYPIN_ERR"}},
        {"MainFrm",
         {"IDS_MAINFRM_MENU_0", "IDS_MAINFRM_MENU_SUB_0", "ID_SHOW_MENU", "ID_REFRESH_MENU",
          "ID_EXIT_MENU", "IDS_OPEN", "IDS_MANAGE_TOOL", "IDS_WITHIN", "IDS_INSERTED",
          "IDS_REMOVED", "IDS_CONFIRM_EXIT", "IDS_PINTAG_EFFILE", "IDS_CHANGEPIN_TIPS",
          "IDS_MSGBOX_TITLE", "IDSTR_UIPIN_TITLE", "PY_CLOSEIEWINDOW"}},
        {"MsnWnd", {"IDS_HINT"}},
        {"AboutDlg",
         {"ABOUT_DLG_TITLE", "IDC_STATIC_ADDR", "IDC_STATIC_MXRANAME", "IDC_STATIC_MXRAEMAIL",
          "IDC_STATIC_MXRATEL", "IDC_STATIC_URL", "IDOK"}},
        {"DeviceInfoPage",
         {"IDC_STATIC_DEV_FORMAT_OR_USERNAME",
          "IDC_TYPE_STATIC",
          "IDC_TOTAL_STATIC",
          "IDC_STATIC_FREE_SIZE",
          "IDC_STATIC_DEV_SERIAL_NUM",
          "IDS_CHANGE_LABEL",
          "IDS_OK",
          "IDS_HIDE",
          "IDS_BYTE",
          "IDS_QUILLON1000_TYPE",
          "IDS_QUILLON2000_TYPE",
          "IDS_QUILLON3000_TYPE",
          "IDS_UNKNOW_TYPE",
          "IDS_REVISE",
          "IDS_NAME",
          "IDS_SUCCESS",
          "IDS_FAIL",
          "IDS_USER_PIN_ERR",
          "IDS_RETRYNUM",
          "IDS_TO_CONTACTOR"}},
        {"ChangeLabelDlg",
         {"IDC_STATIC_PIN", "IDC_STATIC_LABEL", "IDOK", "IDCANCEL", "IDS_REVISE", "IDS_NAME",
          "IDS_TIPS_VESPRIN"}},
        {"ChangePINPage",
         {"IDS_OLD_USER_PIN",
          "IDS_NEW_USER_PIN",
          "IDS_CONFIRM_NEW_USER_PIN",
          "IDS_TIPS_VESPRIN",
          "IDC_BUTTON_CHANGE_PIN",
          "IDS_CHANGE_USER_PIN",
          "IDS_OK",
          "IDS_HIDE",
          "IDS_NEW_PIN_NOT_EQUAL",
          "IDS_CHANGE_USER_PIN_SUCCESS",
          "IDS_CHANGE_USER_PIN_FAIL",
          "IDS_USER_PIN_ERR",
          "IDS_RETRYNUM",
          "IDS_RETRYNUMPROMPTING",
          "IDS_USER_PIN_LOCKED",
          "IDS_TO_CONTACTOR",
          "PY_NUMFORMSKBM",
          "PY_FULLFORMSKBM",
          "PY_ERROR_PWSGRADE",
          "PY_OLDPIN_LOW_PWSGRADE",
          "PY_OLDPIN_MID_PWSGRADE",
          "PY_OLDPIN_HIGH_PWSGRADE",
          "PY_NEWPIN_LOW_PWSGRADE",
          "PY_NEWPIN_MID_PWSGRADE",
          "PY_NEWPIN_HIGH_PWSGRADE"}},
        {"CertManagePage",
         {"IDC_VIEW_CERT", "IDS_MEMORY_NOT_ENOUGH", "IDS_CERT_NOT_EXIST", "IDS_CERT_INVALID",
          "IDS_CREATE_TMPFILE_FAIL", "IDS_CONTAINER", "IDS_RIGHT_PARENTHESIS", "IDS_ISSUE_TO",
          "IDS_ISSUER", "IDS_VALIDITY", "IDS_TO", "IDS_KEYEXCHANGE_CERT", "IDS_SIGNATURE_CERT",
          "IDS_KEYEXCHANGE_CERT_EMPTY", "IDS_SIGNATURE_CERT_EMPTY", "IDS_CERT", "IDS_CERT_EMPTY"}},
        {"WebSetPage",
         {"IDC_STATIC_GRP_SET", "IDC_ADD_BTN", "IDC_DELURL_BTN", "IDC_URL_CHECK", "IDC_SET_BTN",
          "IDC_STATIC_NOTE", "IDOK", "IDS_HIDE", "WEBSET_URL_NULL", "SET_SUCCESS"}},
    };
    return keys;
}

}  // namespace

void LanguageTest::initTestCase() {
    // When the backend failed to load, the failure carries its error text, and QtTest then skips
    // the rest of the suite.
    QVERIFY2(backend.loaded(), qPrintable(backend.errorString()));
}

void LanguageTest::init() {
    // Tests here rely on a fresh state each: defaultItemIsPersisted expects "0409" even though
    // loadStringFallsBack runs before it and sets other items.
    sim = std::make_unique<TokenSimFixture>();
    QVERIFY(sim->isValid());
}

void LanguageTest::cleanup() {
    sim.reset();
}

void LanguageTest::filesHoldTheSameKeys() {
    const Texts english = readLanguageFile(langPath("0409"));
    const Texts chinese = readLanguageFile(langPath("0804"));
    QVERIFY(!english.isEmpty());
    const QStringList englishKeys = english.keys(), chineseKeys = chinese.keys();
    // QMap keys come sorted, so the two lists compare equal exactly when both files hold the same
    // Section/KEY pairs, whatever order the lines have.
    QCOMPARE(chineseKeys, englishKeys);
    // Texts are used verbatim, never as formats.
    for (const Texts* texts : {&english, &chinese}) {
        for (auto it = texts->begin(); it != texts->end(); ++it) {
            // An empty value fails as well, and the failure message names its key.
            QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
            QVERIFY2(!it.value().contains('%'), qPrintable(it.key()));
        }
    }
    // Translated, not copied: the Chinese file differs for the long texts.
    QVERIFY(chinese.value("MainFrm/IDS_CHANGEPIN_TIPS") !=
            english.value("MainFrm/IDS_CHANGEPIN_TIPS"));
}

void LanguageTest::filesHoldEveryKeyTheToolUses_data() {
    QTest::addColumn<QString>("item");
    // The check runs once per shipped item.
    QTest::newRow("0409") << "0409";
    QTest::newRow("0804") << "0804";
}

void LanguageTest::filesHoldEveryKeyTheToolUses() {
    QFETCH(QString, item);
    RESOLVE(rel, LngLoadString);
    RESOLVE(rel, LngSetDefaultItem);
    // The item is set first because LngLoadString answers from the default item, as
    // loadStringFallsBack shows.
    QCOMPARE(LngSetDefaultItem(item.toLatin1()), PY_OK);
    QStringList missing;
    for (auto it = usedKeys().begin(); it != usedKeys().end(); ++it) {
        for (const QString& key : it.value()) {
            // A missing text comes back as an empty, non-null string, so a zero first byte marks
            // the key as missing. All missing keys are gathered and reported in one failure.
            if (!*LngLoadString(it.key().toLatin1(), key.toLatin1())) {
                missing << it.key() + '/' + key;
            }
        }
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
}

void LanguageTest::loadStringFallsBack() {
    RESOLVE(rel, LngLoadString);
    RESOLVE(rel, LngSetDefaultItem);
    // A language directory of our own with a key that only English has.
    const QString dir = sim->stateDir() + "/lang";
    QVERIFY(QDir().mkpath(dir));
    // The lambda returns false unless the file opened and every byte was written, so a short write
    // fails the QVERIFY.
    auto write = [&](const char* name, const QByteArray& text) {
        QFile f(dir + '/' + name);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    QVERIFY(write("0409.ini", "[S]\nBoth=English both\nOnlyEnglish=English only\n"));
    // This file holds only Both, so OnlyEnglish can come only from the 0409 file.
    QVERIFY(write("0804.ini", "[S]\nBoth=\xE4\xB8\xAD\xE6\x96\x87\n"));
    // Points the library at this directory instead of the shipped files.
    QVERIFY(sim->setConfig("LanguageDir", dir));

    QCOMPARE(LngSetDefaultItem("0804"), PY_OK);
    QCOMPARE(QByteArray(LngLoadString("S", "Both")), QByteArray("\xE4\xB8\xAD\xE6\x96\x87"));
    // Lower-case section and key still find the text, so lookups ignore case.
    QCOMPARE(QByteArray(LngLoadString("s", "both")), QByteArray("\xE4\xB8\xAD\xE6\x96\x87"));
    // A key absent from the current item's file falls back to the 0409 file.
    QCOMPARE(QByteArray(LngLoadString("S", "OnlyEnglish")), QByteArray("English only"));
    const char* missing = LngLoadString("S", "Nowhere");
    QVERIFY(missing != nullptr);
    // A key found in neither file gives an empty string rather than null, so callers may read the
    // result without a null check.
    QCOMPARE(QByteArray(missing), QByteArray());
    // A null section is accepted and still yields a pointer.
    QVERIFY(LngLoadString(nullptr, "Both") != nullptr);

    QCOMPARE(LngSetDefaultItem("0404"), PY_OK);  // no such file: English texts
    QCOMPARE(QByteArray(LngLoadString("S", "Both")), QByteArray("English both"));
}

void LanguageTest::lineBreakEscape() {
    RESOLVE(rel, LngLoadString);
    const QByteArray url = LngLoadString("AboutDlg", "IDC_STATIC_URL");
    QCOMPARE(url.count('\n'), 2);  // web address, hot-line, version
    // The stored text holds escaped line breaks that the loader turns into real '\n' characters,
    // leaving no literal backslash-n behind.
    QVERIFY(!url.contains("\\n"));
    QVERIFY(url.contains("https://bank.example/"));
    // The IDC_STATIC_ADDR text holds exactly one break.
    QCOMPARE(QByteArray(LngLoadString("AboutDlg", "IDC_STATIC_ADDR")).count('\n'), 1);
}

void LanguageTest::defaultItemIsPersisted() {
    RESOLVE(rel, LngGetDefaultItem);
    RESOLVE(rel, LngSetDefaultItem);
    // A fresh state directory with nothing stored reports 0409.
    QCOMPARE(QByteArray(LngGetDefaultItem()), QByteArray("0409"));
    QCOMPARE(LngSetDefaultItem("0804"), PY_OK);
    QCOMPARE(QByteArray(LngGetDefaultItem()), QByteArray("0804"));
    // Kept in the state directory, where the next process finds it.
    QCOMPARE(sim->runCli({"config", "Language"}).out.trimmed(), QStringLiteral("0804"));
    // The refused items are empty, containing a path separator and "..", overlong, and containing
    // a space; each returns PY_ERR_BAD_ARGUMENT.
    for (const char* bad : {"", "0409/../x", "AVeryLongItem0", "08 04"}) {
        QCOMPARE(LngSetDefaultItem(bad), PY_ERR_BAD_ARGUMENT);
    }
    QCOMPARE(LngSetDefaultItem(nullptr), PY_ERR_BAD_ARGUMENT);
    // Refused calls, null included, leave the stored item at 0804.
    QCOMPARE(QByteArray(LngGetDefaultItem()), QByteArray("0804"));
}

void LanguageTest::textStaysValidUntilSameThreadCallsAgain() {
    RESOLVE(rel, LngLoadString);
    // mine points into text held by the library. The test checks that lookups on another thread
    // leave those bytes alone.
    const char* mine = LngLoadString("MainFrm", "ID_EXIT_MENU");
    const QByteArray before(mine);
    std::thread other([&] {
        for (int i = 0; i < 50; ++i) {
            LngLoadString("PylonView", "IDS_RETRY_DEV");
        }
    });
    other.join();
    // The bytes behind mine are compared only after join, so all 50 of the other thread's lookups
    // have already happened.
    QCOMPARE(QByteArray(mine), before);
    // The text is also pinned exactly, since the default item here is 0409.
    QCOMPARE(before, QByteArray("Exit"));
}
