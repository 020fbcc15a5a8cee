/*
 * Exercises the backend pair's exported entry points against SoftHSM2 tokens that each test
 * creates in its own P11World: reader listing, token facts, transactions, the container directory
 * block, certificate reads, PINs, labels, flag files, and behaviour with an unusable module. Every
 * test follows the same order: create any tokens, write the backend ini naming the module, load
 * the libraries, then resolve entry points by name with P11_RESOLVE. Results are checked against
 * values the test itself put on the token, such as the serial returned by initToken or the DER
 * bytes of generated certificates.
 */
#include "softhsmtest.h"

#include "p11world.h"
#include "store/certgen.h"

#include <QFileInfo>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace {

// Raw return code the tests expect from entry points the backend does not implement, compared
// directly as a PYRESULT.
constexpr PYRESULT NotSupported = 0x88000070u;

// Generates a DER certificate with the given common name; signature selects signature key usage,
// which decides whether the expectations below find it in a container's signature or exchange
// slot.
QByteArray certificate(const QString& name, bool signature) {
    tokensim::CertRequest request;
    request.commonName = name;
    request.signatureUse = signature;
    return tokensim::generateCertificate(request);
}

// Reads a little-endian 32-bit word at byte offset at, for example bytes 03 00 00 00 give 3; the
// top byte is widened to uint32_t before the 24-bit shift so it cannot reach int's sign bit, and
// at + 3 must lie inside the block.
uint32_t le32(const std::vector<uint8_t>& block, std::size_t at) {
    return block[at] | block[at + 1] << 8 | block[at + 2] << 16 | uint32_t(block[at + 3]) << 24;
}

}  // namespace

// Runs before every test; an empty module path means SoftHSM2 was not found, and QSKIP marks the
// test skipped instead of failed.
void SoftHsmTest::init() {
    if (P11World::softHsmModule().isEmpty()) {
        QSKIP("SoftHSM2 is not installed (scripts/install-deps.sh installs it)");
    }
}

void SoftHsmTest::readersAndFacts() {
    P11World world;
    const QString alpha = world.initToken("Alpha Token", "123456");
    const QString beta = world.initToken("Beta", "654321");
    QVERIFY(!alpha.isEmpty() && !beta.isEmpty());
    // The ini sets five user PIN tries and maps the SoftHSM2 model string to device type 2;
    // QC_GetUserPinRetryNum and QC_GetDevType must report exactly these back.
    world.writeBackendIni(P11World::softHsmModule(),
                          "UserPinTryNum=5\n[Models]\nSoftHSM project SoftHSM v2=2");
    QVERIFY(world.load());

    const QStringList names = world.readerNames();
    // Four readers are listed although only two tokens exist, so the remaining two are empty
    // readers; each name must fit in 63 UTF-8 bytes and all four must be distinct.
    QCOMPARE(names.size(), 4);
    for (const QString& n : names) {
        QVERIFY2(n.toUtf8().size() <= 63, qPrintable(n));
    }
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 4);
    P11_RESOLVE(world, QLGetDevState);
    int present = 0;
    for (const QString& n : names) {
        uint32_t state = 0;
        QCOMPARE(QLGetDevState(n.toUtf8().constData(), &state), PY_OK);
        present += state == PY_DEVSTATE_PRESENT;
    }
    // Counting PY_DEVSTATE_PRESENT across all readers must give exactly the two initialised
    // tokens.
    QCOMPARE(present, 2);
    // The first tokens take the first readers.
    const QByteArray a = world.readerOf("Alpha Token");
    const QByteArray b = world.readerOf("Beta");
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    QVERIFY(names.indexOf(QString(a)) < 2 && names.indexOf(QString(b)) < 2);

    P11_RESOLVE(world, QC_GetSerial);
    P11_RESOLVE(world, QC_GetHWApp);
    P11_RESOLVE(world, QC_GetDevType);
    P11_RESOLVE(world, QC_GetUserPinRetryNum);
    // The same buffer is reused for both tokens, so each call must overwrite it with a complete
    // terminated serial equal to what initToken returned.
    char serial[PYLON_SERIAL_LEN] = {};
    QCOMPARE(QC_GetSerial(0, a.constData(), serial), PY_OK);
    QCOMPARE(QString(serial), alpha);
    QCOMPARE(QC_GetSerial(0, b.constData(), serial), PY_OK);
    QCOMPARE(QString(serial), beta);
    uint32_t apps = 0;
    QCOMPARE(QC_GetHWApp(0, a.constData(), &apps), PY_OK);
    QCOMPARE(apps, 1u);
    int32_t type = 0;
    QCOMPARE(QC_GetDevType(0, a.constData(), &type), PY_OK);
    QCOMPARE(type, 2);
    int32_t tries = 0;
    QCOMPARE(QC_GetUserPinRetryNum(0, a.constData(), &tries), PY_OK);
    QCOMPARE(tries, 5);

    // An empty reader and an unknown one.
    const QByteArray empty = names.at(3).toUtf8();
    // Index 3 is expected to be empty because both tokens occupy readers 0 and 1; both an empty
    // reader and an unknown name give PY_ERR_NO_TOKEN.
    QCOMPARE(QC_GetSerial(0, empty.constData(), serial), PY_ERR_NO_TOKEN);
    QCOMPARE(QC_GetSerial(0, "no such reader", serial), PY_ERR_NO_TOKEN);
    uint32_t state = 0;
    QCOMPARE(QLGetDevState("no such reader", &state), PY_ERR_NO_TOKEN);
}

void SoftHsmTest::cardIdentifierNeedsATransaction() {
    P11World world;
    const QString serial = world.initToken("Alpha", "123456");
    world.writeBackendIni(P11World::softHsmModule());
    QVERIFY(world.load());
    const QByteArray reader = world.readerOf("Alpha");
    P11_RESOLVE(world, QLConnectDev);
    P11_RESOLVE(world, QLBeginTransaction);
    P11_RESOLVE(world, QLEndTransaction);
    P11_RESOLVE(world, QLDisconnectDev);
    P11_RESOLVE(world, HWReadCID);
    PYHANDLE h = 0;
    QCOMPARE(QLConnectDev(reader.constData(), &h), PY_OK);
    uint8_t cid[PYLON_CID_LEN] = {};
    uint32_t length = sizeof cid;
    // The card identifier is refused until a transaction is begun on the handle.
    QCOMPARE(HWReadCID(h, cid, &length), PY_ERR_NO_TRANSACTION);
    QCOMPARE(QLBeginTransaction(h), PY_OK);
    // length is reset because HWReadCID writes the produced length back into it; inside the
    // transaction the identifier must equal the token serial's bytes.
    length = sizeof cid;
    QCOMPARE(HWReadCID(h, cid, &length), PY_OK);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(cid), length), serial.toUtf8());
    QCOMPARE(QLEndTransaction(h), PY_OK);
    // Ending twice shows the transaction is gone after the first end, and disconnecting twice
    // shows a closed handle counts as a bad argument.
    QCOMPARE(QLEndTransaction(h), PY_ERR_NO_TRANSACTION);
    QCOMPARE(QLDisconnectDev(h), PY_OK);
    QCOMPARE(QLDisconnectDev(h), PY_ERR_BAD_ARGUMENT);
}

void SoftHsmTest::containersAndCertificates() {
    P11World world;
    QVERIFY(!world.initToken("Certs", "123456").isEmpty());
    const QByteArray mail = certificate("Alice Mail", false);
    const QByteArray sign = certificate("Alice Sign", true);
    const QByteArray orphan = certificate("Orphan", false);
    // Keys and certificates are paired by the id passed here: 01 and 02 get both, 03 a certificate
    // only, 04 a key only; the unlabelled 03 is expected under the name "03", and the key-only
    // "Fourth" is not found by name later.
    QVERIFY(world.editToken("Certs", "123456", [&](CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s) {
        using namespace p11objects;
        return addPublicKey(f, s, "\x01", "Mail", true) &&
               addCertificate(f, s, "\x01", "Mail", mail) &&
               // Marked for encryption as SoftHSM2 marks imported keys; the
               // certificate's key usage says signature.
               addPublicKey(f, s, "\x02", "Sign", true) && addCertificate(f, s, "\x02", "", sign) &&
               addCertificate(f, s, "\x03", "", orphan) &&  // no key, no label
               addPublicKey(f, s, "\x04", "Fourth", true);  // beyond three
    }));
    world.writeBackendIni(P11World::softHsmModule());
    QVERIFY(world.load());
    const QByteArray reader = world.readerOf("Certs");
    QVERIFY(!reader.isEmpty());

    P11_RESOLVE(world, QC_GetContainerNum);
    P11_RESOLVE(world, QC_ReadCSPCtrl);
    P11_RESOLVE(world, QC_ReadCert);
    uint32_t count = 0;
    QCOMPARE(QC_GetContainerNum(0, reader.constData(), &count), PY_OK);
    // Only three containers are counted, matching ids 01 to 03.
    QCOMPARE(count, 3u);
    std::vector<uint8_t> block(PYLON_DIR_SIZE, 0);
    uint32_t size = PYLON_DIR_SIZE;
    QCOMPARE(QC_ReadCSPCtrl(0, reader.constData(), block.data(), &size), PY_OK);
    // Each directory slot holds four little-endian words at offsets 0, 4, 8 and 12, whose expected
    // values are listed per container with the last always 1, followed by a NUL-terminated name at
    // PYLON_DIR_NAME_OFFSET.
    struct Expected {
        const char* name;
        uint32_t keyPairs, exchangeCert, signatureCert;
    };
    const Expected expected[] = {{"Mail", 1, 1, 0}, {"Sign", 2, 0, 1}, {"03", 0, 1, 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        // Slot i starts PYLON_DIR_SLOT_SIZE bytes after slot i - 1, the first at
        // PYLON_DIR_FIRST_SLOT.
        const std::size_t at = PYLON_DIR_FIRST_SLOT + i * PYLON_DIR_SLOT_SIZE;
        QCOMPARE(le32(block, at), expected[i].keyPairs);
        QCOMPARE(le32(block, at + 4), expected[i].exchangeCert);
        QCOMPARE(le32(block, at + 8), expected[i].signatureCert);
        QCOMPARE(le32(block, at + 12), 1u);
        QCOMPARE(QString(reinterpret_cast<const char*>(&block[at + PYLON_DIR_NAME_OFFSET])),
                 QString(expected[i].name));
    }
    // Every byte before the first slot must stay zero.
    QVERIFY(std::all_of(block.begin(), block.begin() + PYLON_DIR_FIRST_SLOT,
                        [](uint8_t b) { return b == 0; }));

    struct Read {
        const char* container;
        uint32_t keyUse;
        QByteArray der;
    };
    // Each certificate is read back under its container and key spec: the signature-usage one with
    // the signature spec, the other two with the exchange spec.
    for (const Read& r :
         {Read{"Mail", PYLON_KEYSPEC_EXCHANGE, mail}, Read{"Sign", PYLON_KEYSPEC_SIGNATURE, sign},
          Read{"03", PYLON_KEYSPEC_EXCHANGE, orphan}}) {
        QByteArray buffer(PYLON_CERT_MAX, '\0');
        uint32_t length = PYLON_CERT_MAX;
        QCOMPARE(QC_ReadCert(0, reader.constData(), r.container, r.keyUse,
                             reinterpret_cast<uint8_t*>(buffer.data()), &length),
                 PY_OK);
        QCOMPARE(buffer.left(length), r.der);
    }
    uint8_t small[8];
    uint32_t length = sizeof small;
    // An 8-byte buffer fails with PY_ERR_BUFFER_SMALL but still writes the required size into
    // length, so a caller can allocate and retry.
    QCOMPARE(QC_ReadCert(0, reader.constData(), "Mail", PYLON_KEYSPEC_EXCHANGE, small, &length),
             PY_ERR_BUFFER_SMALL);
    QCOMPARE(length, uint32_t(mail.size()));
    // length is reset because the failed call replaced it with the certificate size.
    length = PYLON_CERT_MAX;
    QByteArray buffer(PYLON_CERT_MAX, '\0');
    auto* out = reinterpret_cast<uint8_t*>(buffer.data());
    // Mail has no signature certificate, and the key-only object gives no container, so both reads
    // are PY_ERR_NOT_FOUND.
    QCOMPARE(QC_ReadCert(0, reader.constData(), "Mail", PYLON_KEYSPEC_SIGNATURE, out, &length),
             PY_ERR_NOT_FOUND);
    QCOMPARE(QC_ReadCert(0, reader.constData(), "Fourth", PYLON_KEYSPEC_EXCHANGE, out, &length),
             PY_ERR_NOT_FOUND);

    // SoftHSM2 named directly keeps one state per process, which NSS in
    // this process would finalise: nothing is registered, and nothing is
    // reported that a notice could show.
    P11_RESOLVE(world, CSPLoadCertToIE);
    // found and report start non-empty so the checks show the call clears them even when it fails.
    char report[4096] = "stale";
    uint32_t reportLength = sizeof report;
    int32_t found = 9, u2 = 0, u3 = 0;
    QVERIFY(CSPLoadCertToIE(reader.constData(), &found, &u2, &u3, report, &reportLength) != PY_OK);
    QCOMPARE(found, 0);
    QCOMPARE(QByteArray(report), QByteArray());
    // No NSS database was created in the test home.
    QVERIFY(!QFileInfo::exists(world.home() + "/.pki/nssdb"));
}

void SoftHsmTest::emptyToken() {
    P11World world;
    QVERIFY(!world.initToken("Empty", "123456").isEmpty());
    // This test goes through the tests' pass-through module, not SoftHSM2 named directly as in the
    // neighbouring tests.
    world.writeBackendIni(PYLON_PASSTHROUGH_P11);
    QVERIFY(world.load());
    const QByteArray reader = world.readerOf("Empty");
    P11_RESOLVE(world, QC_GetContainerNum);
    P11_RESOLVE(world, QC_ReadCSPCtrl);
    P11_RESOLVE(world, CSPLoadCertToIE);
    // count starts at 7 and the block is filled with 0xAA, so the checks prove both calls
    // overwrite them with zeros.
    uint32_t count = 7;
    QCOMPARE(QC_GetContainerNum(0, reader.constData(), &count), PY_OK);
    QCOMPARE(count, 0u);
    std::vector<uint8_t> block(PYLON_DIR_SIZE, 0xAA);
    uint32_t size = PYLON_DIR_SIZE;
    QCOMPARE(QC_ReadCSPCtrl(0, reader.constData(), block.data(), &size), PY_OK);
    QVERIFY(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; }));
    // report starts non-empty so its check shows the call cleared it; the three count pointers are
    // passed as null and must be accepted.
    char report[256] = "x";
    uint32_t length = sizeof report;
    // Registered, but there is nothing a browser could offer: no notice.
    QCOMPARE(CSPLoadCertToIE(reader.constData(), nullptr, nullptr, nullptr, report, &length),
             PY_OK);
    QCOMPARE(QByteArray(report), QByteArray());
}

void SoftHsmTest::pinVerifyAndChange() {
    P11World world;
    QVERIFY(!world.initToken("Pins", "123456").isEmpty());
    world.writeBackendIni(P11World::softHsmModule());
    QVERIFY(world.load());
    const QByteArray reader = world.readerOf("Pins");
    P11_RESOLVE(world, QC_VerifyUserPin);
    P11_RESOLVE(world, QC_ChangeUserPin);
    P11_RESOLVE(world, QC_GetUserPinRetryNum);
    uint8_t left = 99;
    QCOMPARE(QC_VerifyUserPin(0, reader.constData(), "123456", &left), PY_OK);
    // On success left is written as 0; on a wrong PIN it is written as the remaining tries, which
    // must match QC_GetUserPinRetryNum.
    QCOMPARE(left, uint8_t(0));
    // Verifying twice works: the first logged out again.
    QCOMPARE(QC_VerifyUserPin(0, reader.constData(), "123456", &left), PY_OK);

    QCOMPARE(QC_VerifyUserPin(0, reader.constData(), "999999", &left), PY_ERR_WRONG_PIN);
    int32_t tries = 0;
    QCOMPARE(QC_GetUserPinRetryNum(0, reader.constData(), &tries), PY_OK);
    QCOMPARE(int(left), tries);
    // At least one try must remain, otherwise the correct PINs below would be refused.
    QVERIFY(tries >= 1);

    // A wrong old PIN leaves the PIN unchanged; the PIN is then changed, checked by verifying old
    // and new, and changed back.
    QCOMPARE(QC_ChangeUserPin(0, reader.constData(), "999999", "111111", &left), PY_ERR_WRONG_PIN);
    QCOMPARE(QC_ChangeUserPin(0, reader.constData(), "123456", "111111", &left), PY_OK);
    QCOMPARE(QC_VerifyUserPin(0, reader.constData(), "123456", &left), PY_ERR_WRONG_PIN);
    QCOMPARE(QC_VerifyUserPin(0, reader.constData(), "111111", &left), PY_OK);
    QCOMPARE(QC_ChangeUserPin(0, reader.constData(), "111111", "123456", &left), PY_OK);
    QCOMPARE(QC_VerifyUserPin(0, reader.constData(), "123456", &left), PY_OK);
    // A null PIN is rejected as a bad argument rather than tried against the token.
    QCOMPARE(QC_VerifyUserPin(0, reader.constData(), nullptr, &left), PY_ERR_BAD_ARGUMENT);
}

void SoftHsmTest::renameAndTokenFiles() {
    P11World world;
    QVERIFY(!world.initToken("Before", "123456").isEmpty());
    world.writeBackendIni(P11World::softHsmModule());
    QVERIFY(world.load());
    const QByteArray reader = world.readerOf("Before");
    QVERIFY(!reader.isEmpty());
    P11_RESOLVE(world, QC_WriteLabel);
    P11_RESOLVE(world, QC_ReadLabel);
    uint8_t left = 0;
    // A wrong PIN keeps the label from being written.
    QCOMPARE(QC_WriteLabel(0, reader.constData(), "000000", "Wrong", &left), PY_ERR_WRONG_PIN);
    // Bytes that are not valid UTF-8 are refused as a bad argument.
    QCOMPARE(QC_WriteLabel(0, reader.constData(), "123456", "\xff\xfe", &left),
             PY_ERR_BAD_ARGUMENT);
    // A non-ASCII UTF-8 label must read back byte for byte.
    QCOMPARE(QC_WriteLabel(0, reader.constData(), "123456", "Jörg's key", &left), PY_OK);
    char label[PYLON_LABEL_LEN] = {};
    uint32_t length = sizeof label;
    QCOMPARE(QC_ReadLabel(0, reader.constData(), label, &length), PY_OK);
    QCOMPARE(QString::fromUtf8(label), QString::fromUtf8("Jörg's key"));
    // The shorter second label must read back exactly, with nothing of the longer earlier one left
    // after it.
    QCOMPARE(QC_WriteLabel(0, reader.constData(), "123456", "Again", &left), PY_OK);
    length = sizeof label;
    QCOMPARE(QC_ReadLabel(0, reader.constData(), label, &length), PY_OK);
    QCOMPARE(QByteArray(label), QByteArray("Again"));

    P11_RESOLVE(world, QC_CreateFile);
    P11_RESOLVE(world, QC_ReadFile);
    P11_RESOLVE(world, QC_WriteFile);
    uint8_t buffer[PYLON_FLAGFILE_LEN] = {};
    uint32_t size = sizeof buffer;
    uint8_t status = 0;
    // The flag file with ids 0, 0, 0 cannot be read or written before it is created, and creating
    // it a second time is a bad argument.
    QCOMPARE(QC_ReadFile(0, reader.constData(), 0, 0, 0, buffer, &size, &status),
             PY_ERR_FILE_MISSING);
    const uint8_t one = 1;
    QCOMPARE(QC_WriteFile(0, reader.constData(), 0, 0, 0, &one, 1, &status), PY_ERR_FILE_MISSING);
    QCOMPARE(QC_CreateFile(0, reader.constData(), 0, 0, 0, 260), PY_OK);
    QCOMPARE(QC_CreateFile(0, reader.constData(), 0, 0, 0, 260), PY_ERR_BAD_ARGUMENT);
    QCOMPARE(QC_WriteFile(0, reader.constData(), 0, 0, 0, &one, 1, &status), PY_OK);
    size = sizeof buffer;
    // The read returns PYLON_FLAGFILE_LEN bytes whatever size was given at creation: the written 1
    // followed by zero.
    QCOMPARE(QC_ReadFile(0, reader.constData(), 0, 0, 0, buffer, &size, &status), PY_OK);
    QCOMPARE(size, uint32_t(PYLON_FLAGFILE_LEN));
    QCOMPARE(buffer[0], uint8_t(1));
    QCOMPARE(buffer[1], uint8_t(0));

    // Both survive the libraries being loaded afresh.
    QVERIFY(world.unload());
    QVERIFY(world.load());
    // The token is found by its new label, showing the rename was stored on the token.
    const QByteArray again = world.readerOf("Again");
    QVERIFY(!again.isEmpty());
    size = sizeof buffer;
    // The entry point is resolved again because pointers resolved earlier were taken before the
    // unload.
    QCOMPARE(world.resolve<PFN_QC_ReadFile>("QC_ReadFile")(0, again.constData(), 0, 0, 0, buffer,
                                                           &size, &status),
             PY_OK);
    QCOMPARE(buffer[0], uint8_t(1));
}

void SoftHsmTest::unusableModule_data() {
    // Each row names a path the backend cannot use as a module; the FIFO row is a placeholder that
    // unusableModule replaces with a pipe made in the world's directory.
    QTest::addColumn<QString>("module");
    QTest::newRow("missing file") << QStringLiteral("/nonexistent/libnothing.so");
    QTest::newRow("not a module") << QStringLiteral("libz.so.1");
    QTest::newRow("not a library") << QStringLiteral("/etc/hostname");
    // The loader would wait for a writer on a named pipe, beyond any signal.
    QTest::newRow("named pipe") << QStringLiteral("<fifo>");
    QTest::newRow("directory") << QStringLiteral("/usr/lib");
}

void SoftHsmTest::unusableModule() {
    QFETCH(QString, module);
    P11World world;
    // The FIFO is created per test so its path lies in this world's directory.
    if (module == QLatin1String("<fifo>")) {
        module = world.dir() + QStringLiteral("/module.so");
        QCOMPARE(::mkfifo(QFile::encodeName(module).constData(), 0600), 0);
    }
    world.writeBackendIni(module);
    // Loading still succeeds and four readers are listed; the first reports state 2, but reading
    // its serial and connecting both give PY_ERR_NO_TOKEN.
    QVERIFY(world.load());
    const QStringList names = world.readerNames();
    QCOMPARE(names.size(), 4);
    P11_RESOLVE(world, QLGetDevState);
    P11_RESOLVE(world, QC_GetSerial);
    P11_RESOLVE(world, QLConnectDev);
    uint32_t state = 0;
    QCOMPARE(QLGetDevState(names.at(0).toUtf8().constData(), &state), PY_OK);
    QCOMPARE(state, 2u);
    char serial[PYLON_SERIAL_LEN];
    QCOMPARE(QC_GetSerial(0, names.at(0).toUtf8().constData(), serial), PY_ERR_NO_TOKEN);
    PYHANDLE h = 0;
    QCOMPARE(QLConnectDev(names.at(0).toUtf8().constData(), &h), PY_ERR_NO_TOKEN);
}

void SoftHsmTest::unsupportedEntryPoints() {
    P11World world;
    QVERIFY(!world.initToken("Plain", "123456").isEmpty());
    world.writeBackendIni(P11World::softHsmModule());
    QVERIFY(world.load());
    const QByteArray reader = world.readerOf("Plain");
    P11_RESOLVE(world, QC_FormatHW);
    P11_RESOLVE(world, QC_ChangeSOPin);
    P11_RESOLVE(world, HWSelMF);
    P11_RESOLVE(world, QC_EraseHW);
    uint8_t left = 0;
    // Formatting, changing the SO PIN, selecting the master file and erasing all return
    // NotSupported.
    QCOMPARE(QC_FormatHW(0, reader.constData(), "87654321", "123456", "x"), NotSupported);
    QCOMPARE(QC_ChangeSOPin(0, reader.constData(), "87654321", "11111111", &left), NotSupported);
    QCOMPARE(HWSelMF(0), NotSupported);
    QCOMPARE(QC_EraseHW(0, reader.constData()), NotSupported);
    // The token is untouched.
    QCOMPARE(world.readerOf("Plain"), reader);
}

void SoftHsmTest::configurationAndTexts() {
    P11World world;
    // The module path does not exist because only configuration and texts are checked; HWName in
    // the ini must come back from QRGetHWName.
    world.writeBackendIni("/nonexistent.so", "HWName=Bank Key");
    QVERIFY(world.load());
    P11_RESOLVE(world, QRGetHWName);
    P11_RESOLVE(world, QRGetUserTitle);
    P11_RESOLVE(world, QRGetPWSGrade);
    P11_RESOLVE(world, LngLoadString);
    P11_RESOLVE(world, LngSetDefaultItem);
    P11_RESOLVE(world, LngGetDefaultItem);
    char text[PYLON_TITLE_LEN] = {};
    QRGetHWName(text);
    QCOMPARE(QByteArray(text), QByteArray("Bank Key"));
    // With no title configured, the user title is the built-in default.
    QRGetUserTitle(text);
    QCOMPARE(QByteArray(text), QByteArray("Pylon Token Manager"));
    QCOMPARE(QRGetPWSGrade("123456", 2000), 0u);
    QCOMPARE(QByteArray(LngLoadString("TokenSim", "IDS_KEYSPEC_SIGNATURE")),
             QByteArray("(signature)"));
    // Switching the default language item to 0804 writes pkcs11.ini under the world's config
    // directory and changes the text returned for the same key.
    QCOMPARE(LngSetDefaultItem("0804"), PY_OK);
    QCOMPARE(QByteArray(LngGetDefaultItem()), QByteArray("0804"));
    QVERIFY(QFile::exists(world.dir() + "/config/pylon/pkcs11.ini"));
    QVERIFY(QByteArray(LngLoadString("TokenSim", "IDS_KEYSPEC_SIGNATURE")) != "(signature)");
    // unload returns false when the libraries stay in memory; texts handed out above must not keep
    // them loaded.
    QVERIFY2(world.unload(), "the pair stays loaded after handing out texts");
}
