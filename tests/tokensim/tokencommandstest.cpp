/*
 * Checks the token commands of the loaded command library against a token simulator, one test case
 * per rule: PIN counting and locking, PIN change, label limits, token facts, unknown readers, the
 * container directory, certificates and the PIN-change flag file. Each test resolves the commands
 * it calls through the shared Backend, builds a token from a TokenSpec recipe in a fresh
 * TokenSimFixture, and inserts it into a reader. It then compares return codes and out-values with
 * what the fixture stores. Data-driven tests take their rows from the matching _data slot. Where a
 * call is expected to fail, the tests also check that buffers, counters or stored state are left
 * unchanged.
 */
#include "tokencommandstest.h"

#include <QtEndian>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

using pylon::test::TokenSimFixture;
using tokensim::ContainerSpec;
using tokensim::TokenSpec;

namespace {

// Reads the 32-bit little-endian word at offset without any size check, so the caller must keep
// offset + 4 within the block.
quint32 le32(const std::vector<uint8_t>& block, std::size_t offset) {
    return qFromLittleEndian<quint32>(block.data() + offset);
}

// One PIN attempt through one of the three PIN-checking commands.
using Attempt =
    std::function<PYRESULT(const Backend&, const char* reader, const char* pin, uint8_t* left)>;

}  // namespace

// Registers Attempt with the meta-type system so QTest data columns can hold it and QFETCH can
// take it back out.
Q_DECLARE_METATYPE(Attempt)

void TokenCommandsTest::initTestCase() {
    // Every test calls into the library through backend, so a library that failed to load stops
    // the whole class here, with the loader's error as the message.
    QVERIFY2(backend.loaded(), qPrintable(backend.errorString()));
}

// Each test gets its own simulator and state, so PIN counters, labels and inserted readers never
// carry over from one test to the next.
void TokenCommandsTest::init() {
    sim = std::make_unique<TokenSimFixture>();
    QVERIFY(sim->isValid());
}

// Destroys the simulator after each test, before init builds the next one.
void TokenCommandsTest::cleanup() {
    sim.reset();
}

// Each row wraps one PIN-checking command behind the same signature, so one test body can prove
// that all three draw on the same retry counter.
void TokenCommandsTest::pinAttemptsShareOneCounter_data() {
    QTest::addColumn<Attempt>("attempt");
    QTest::newRow("QC_VerifyUserPin")
        << Attempt([](const Backend& b, const char* r, const char* pin, uint8_t* left) {
               return b.rel<PFN_QC_VerifyUserPin>("QC_VerifyUserPin")(0, r, pin, left);
           });
    QTest::newRow("QC_ChangeUserPin")
        << Attempt([](const Backend& b, const char* r, const char* pin, uint8_t* left) {
               // Changing to the same PIN keeps the test's PIN valid.
               return b.rel<PFN_QC_ChangeUserPin>("QC_ChangeUserPin")(0, r, pin, "24681357", left);
           });
    QTest::newRow("QC_WriteLabel")
        << Attempt([](const Backend& b, const char* r, const char* pin, uint8_t* left) {
               return b.rel<PFN_QC_WriteLabel>("QC_WriteLabel")(0, r, pin, "Renamed", left);
           });
}

// Traces a counter of 3: a wrong PIN leaves 2, and the right PIN restores 3. Two more wrong PINs
// leave 2 and then 1, and the third wrong PIN gives PY_ERR_PIN_LOCKED with 0 left.
void TokenCommandsTest::pinAttemptsShareOneCounter() {
    QFETCH(Attempt, attempt);
    RESOLVE(rel, QC_GetUserPinRetryNum);
    TokenSpec recipe;
    recipe.pin = "24681357";
    recipe.maxRetries = 3;
    const QByteArray reader = sim->insertNew(recipe).toUtf8();
    // Gives -1 when the query fails, so a failed call can never match an expected count.
    auto retries = [&] {
        int32_t n = -1;
        return QC_GetUserPinRetryNum(0, reader, &n) == PY_OK ? n : -1;
    };

    // A sentinel value; the first comparison proves the command actually wrote the number of
    // attempts left.
    uint8_t left = 0xEE;
    QCOMPARE(attempt(backend, reader, "11112222", &left), PY_ERR_WRONG_PIN);
    QCOMPARE(left, uint8_t{2});
    QCOMPARE(retries(), 2);
    QCOMPARE(attempt(backend, reader, "24681357", &left), PY_OK);
    QCOMPARE(retries(), 3);  // the right PIN restores the counter
    // The label is recorded before the lock so the test can show afterwards that a locked
    // QC_WriteLabel changed nothing.
    const QString tokenId = sim->store().reader(reader)->token;
    const QString label = sim->token(tokenId)->label;

    QCOMPARE(attempt(backend, reader, "x", &left), PY_ERR_WRONG_PIN);
    QCOMPARE(left, uint8_t{2});
    QCOMPARE(attempt(backend, reader, "y", &left), PY_ERR_WRONG_PIN);
    QCOMPARE(left, uint8_t{1});
    QCOMPARE(attempt(backend, reader, "z", &left), PY_ERR_PIN_LOCKED);
    QCOMPARE(left, uint8_t{0});
    QCOMPARE(retries(), 0);

    // Locked: the right PIN is refused too, by every PIN command.
    RESOLVE(rel, QC_VerifyUserPin);
    RESOLVE(rel, QC_WriteLabel);
    // The row's own command comes first, then the other two, so every row checks the lock through
    // all three commands.
    QCOMPARE(attempt(backend, reader, "24681357", &left), PY_ERR_PIN_LOCKED);
    QCOMPARE(QC_VerifyUserPin(0, reader, "24681357", &left), PY_ERR_PIN_LOCKED);
    QCOMPARE(QC_WriteLabel(0, reader, "24681357", "New", &left), PY_ERR_PIN_LOCKED);
    QCOMPARE(sim->token(tokenId)->label, label);
}

void TokenCommandsTest::changedPinReplacesOldOne() {
    RESOLVE(rel, QC_ChangeUserPin);
    RESOLVE(rel, QC_VerifyUserPin);
    const QByteArray reader = sim->insertNew().toUtf8();
    uint8_t left = 0;
    // After the change, the old PIN counts as wrong and only the new one verifies.
    QCOMPARE(QC_ChangeUserPin(0, reader, "12345678", "Kp9-wx31", &left), PY_OK);
    QCOMPARE(QC_VerifyUserPin(0, reader, "12345678", &left), PY_ERR_WRONG_PIN);
    QCOMPARE(QC_VerifyUserPin(0, reader, "Kp9-wx31", &left), PY_OK);
    // Nothing in the store holds the PIN in clear.
    const QDir tokens(sim->stateDir() + "/tokens");
    // Scans every file in this token's state directory for the new PIN as plain bytes.
    for (const QFileInfo& file :
         QDir(tokens.filePath(sim->store().reader(reader)->token)).entryInfoList(QDir::Files)) {
        QFile f(file.filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY2(!f.readAll().contains("Kp9-wx31"), qPrintable(file.fileName()));
    }
}

void TokenCommandsTest::refusedNewPinCostsNoAttempt() {
    RESOLVE(rel, QC_ChangeUserPin);
    RESOLVE(rel, QC_GetUserPinRetryNum);
    // Sets a length window of 6 to 10: "12345" is 5 bytes, "12345678901" is 11, and the empty PIN
    // is 0, so all three fall outside it.
    sim->setConfig("MinPinLength", "6");
    sim->setConfig("MaxPinLength", "10");
    const QByteArray reader = sim->insertNew().toUtf8();
    uint8_t left = 0;
    for (const char* newPin : {"12345", "12345678901", ""}) {
        // The old PIN is wrong on purpose. The counter still reads 6 afterwards, so the new PIN's
        // length is checked before the old PIN is tried.
        QCOMPARE(QC_ChangeUserPin(0, reader, "wrong-old", newPin, &left), PY_ERR_BAD_ARGUMENT);
    }
    int32_t retries = 0;
    QCOMPARE(QC_GetUserPinRetryNum(0, reader, &retries), PY_OK);
    QCOMPARE(retries, 6);
    // A 10-character PIN is accepted, so the upper bound is inclusive.
    QCOMPARE(QC_ChangeUserPin(0, reader, "12345678", "1234567890", &left), PY_OK);
}

// Limits are counted in bytes, not characters, and the label must be non-empty, valid UTF-8.
void TokenCommandsTest::labelLimit_data() {
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<PYRESULT>("expected");
    QTest::newRow("32 ASCII bytes") << QByteArray(32, 'L') << PY_OK;
    QTest::newRow("33 ASCII bytes") << QByteArray(33, 'L') << PY_ERR_BAD_ARGUMENT;
    // Ten three-byte characters and two letters: 32 bytes, 12 characters.
    QTest::newRow("32 bytes UTF-8") << (QString(10, QChar(0x6C49)).toUtf8() + "ab") << PY_OK;
    QTest::newRow("33 bytes UTF-8") << QString(11, QChar(0x6C49)).toUtf8() << PY_ERR_BAD_ARGUMENT;
    QTest::newRow("empty") << QByteArray() << PY_ERR_BAD_ARGUMENT;
    QTest::newRow("broken UTF-8") << QByteArray("ab\xE6\xB1") << PY_ERR_BAD_ARGUMENT;
}

void TokenCommandsTest::labelLimit() {
    QFETCH(QByteArray, label);
    QFETCH(PYRESULT, expected);
    RESOLVE(rel, QC_WriteLabel);
    RESOLVE(rel, QC_ReadLabel);
    RESOLVE(rel, QC_GetUserPinRetryNum);
    TokenSpec recipe;
    recipe.label = "Before";
    const QByteArray reader = sim->insertNew(recipe).toUtf8();

    uint8_t left = 0;
    // A refused label is refused before the PIN is tried: a wrong PIN costs nothing.
    if (expected != PY_OK) {
        QCOMPARE(QC_WriteLabel(0, reader, "wrong", label, &left), expected);
        int32_t retries = 0;
        QCOMPARE(QC_GetUserPinRetryNum(0, reader, &retries), PY_OK);
        QCOMPARE(retries, 6);
    }
    QCOMPARE(QC_WriteLabel(0, reader, "12345678", label, &left), expected);

    char buffer[PYLON_LABEL_LEN];
    uint32_t length = sizeof buffer;
    QCOMPARE(QC_ReadLabel(0, reader, buffer, &length), PY_OK);
    // A refused write must leave the recipe's label in place.
    const QByteArray stored = expected == PY_OK ? label : QByteArray("Before");
    QCOMPARE(QByteArray(buffer), stored);
    // On success the reported length excludes the terminator. The small-buffer test below expects
    // a required length that includes it.
    QCOMPARE(length, uint32_t(stored.size()));
}

void TokenCommandsTest::readLabelRefusesSmallBuffer() {
    RESOLVE(rel, QC_ReadLabel);
    TokenSpec recipe;
    recipe.label = "Twelve chars";
    const QByteArray reader = sim->insertNew(recipe).toUtf8();
    std::array<char, 20> buffer;
    buffer.fill('#');
    // "Twelve chars" is 12 bytes and needs 13 with its terminator, so the call must refuse. It
    // must report 13 and leave every '#' fill byte untouched.
    uint32_t length = 12;  // no room for the terminator
    QCOMPARE(QC_ReadLabel(0, reader, buffer.data(), &length), PY_ERR_BUFFER_SMALL);
    QCOMPARE(length, 13u);
    QVERIFY(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == '#'; }));
}

void TokenCommandsTest::factsOfTheInsertedToken() {
    RESOLVE(rel, QC_GetHWApp);
    RESOLVE(rel, QC_GetSerial);
    RESOLVE(rel, QC_GetDevType);
    RESOLVE(rel, QC_GetTotalSize);
    RESOLVE(rel, QC_GetFreeSize);
    RESOLVE(rel, QC_GetContainerNum);
    TokenSpec recipe;
    recipe.serial = "SN0123456789ABCD";  // 16 characters, the limit
    recipe.model = 3;
    recipe.totalSize = 131072;
    recipe.freeSize = 4096;
    recipe.appFlags = 5;
    recipe.containers = {{"first"}, {"second", 1, 1}};
    const QByteArray reader = sim->insertNew(recipe).toUtf8();
    // A second reader with a default token makes sure each answer is looked up by reader name and
    // not taken from whichever token was inserted last.
    sim->insertNew({}, "Other Reader");  // facts must come from the right reader

    uint32_t flags = 0, total = 0, free = 0, containers = 0;
    int32_t type = 0;
    char serial[PYLON_SERIAL_LEN];
    // The '#' fill shows any byte QC_GetSerial leaves unwritten.
    std::memset(serial, '#', sizeof serial);
    QCOMPARE(QC_GetHWApp(0, reader, &flags), PY_OK);
    QCOMPARE(QC_GetSerial(0, reader, serial), PY_OK);
    QCOMPARE(QC_GetDevType(0, reader, &type), PY_OK);
    QCOMPARE(QC_GetTotalSize(0, reader, &total), PY_OK);
    QCOMPARE(QC_GetFreeSize(0, reader, &free), PY_OK);
    QCOMPARE(QC_GetContainerNum(0, reader, &containers), PY_OK);
    QCOMPARE(flags, 5u);
    // The 17-byte expectation is the 16 characters plus the terminator. The comparison only holds
    // if the whole serial buffer is filled that way.
    QCOMPARE(QByteArray(serial, sizeof serial), QByteArray("SN0123456789ABCD", 17));
    QCOMPARE(type, 3);
    QCOMPARE(total, 131072u);
    QCOMPARE(free, 4096u);
    QCOMPARE(containers, 2u);
}

void TokenCommandsTest::commandsOnEmptyOrUnknownReader() {
    RESOLVE(rel, QC_GetHWApp);
    RESOLVE(rel, QC_VerifyUserPin);
    RESOLVE(rel, QC_ReadFile);
    // A reader that once held a token and was then emptied must behave like a name that never
    // existed; both must give PY_ERR_NO_TOKEN.
    const QString reader = sim->insertNew();
    QVERIFY(sim->remove(reader));
    uint32_t flags = 0;
    uint8_t left = 0, status = 0;
    uint8_t buffer[PYLON_FLAGFILE_LEN];
    uint32_t length = sizeof buffer;
    for (const QByteArray& r : {reader.toUtf8(), QByteArray("No Such Reader")}) {
        QCOMPARE(QC_GetHWApp(0, r, &flags), PY_ERR_NO_TOKEN);
        QCOMPARE(QC_VerifyUserPin(0, r, "12345678", &left), PY_ERR_NO_TOKEN);
        QCOMPARE(QC_ReadFile(0, r, 0, 0, 0, buffer, &length, &status), PY_ERR_NO_TOKEN);
    }
    // A null name and a 256-byte name are rejected as bad arguments before any reader is looked
    // up.
    QCOMPARE(QC_GetHWApp(0, nullptr, &flags), PY_ERR_BAD_ARGUMENT);
    QCOMPARE(QC_GetHWApp(0, QByteArray(256, 'r'), &flags), PY_ERR_BAD_ARGUMENT);
}

void TokenCommandsTest::containerDirectoryLayout() {
    RESOLVE(rel, QC_ReadCSPCtrl);
    TokenSpec recipe;
    // Slot 1 stays free: the directory must keep positions, not pack entries.
    recipe.containers = {{"Both keys, one cert", 3, 2, 365, 0}, {"Exchange only", 1, 1, 365, 2}};
    const QByteArray reader = sim->insertNew(recipe).toUtf8();

    // The 0xA5 fill reveals any byte of the block the call does not overwrite.
    std::vector<uint8_t> block(PYLON_DIR_SIZE, 0xA5);
    uint32_t size = PYLON_DIR_SIZE;
    QCOMPARE(QC_ReadCSPCtrl(0, reader, block.data(), &size), PY_OK);
    QCOMPARE(size, PYLON_DIR_SIZE);

    // Slot n starts at 28 + n * 262236. Each slot holds four little-endian words and then the
    // NUL-terminated container name at offset 16.
    const std::size_t slot0 = 28, slot1 = 28 + 262236, slot2 = 28 + 2 * 262236;
    QCOMPARE(le32(block, slot0 + 0), 3u);
    QCOMPARE(le32(block, slot0 + 4), 0u);  // no exchange certificate
    QCOMPARE(le32(block, slot0 + 8), 1u);
    QCOMPARE(le32(block, slot0 + 12), 1u);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&block[slot0 + 16])),
             QByteArray("Both keys, one cert"));
    for (std::size_t i = 0; i < 16; i += 4) {
        // The free slot must read as four zero words and an empty name.
        QCOMPARE(le32(block, slot1 + i), 0u);
    }
    QCOMPARE(block[slot1 + 16], uint8_t{0});
    QCOMPARE(le32(block, slot2 + 0), 1u);
    QCOMPARE(le32(block, slot2 + 4), 1u);
    QCOMPARE(le32(block, slot2 + 8), 0u);
    QCOMPARE(le32(block, slot2 + 12), 1u);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&block[slot2 + 16])),
             QByteArray("Exchange only"));
    // Everything the library does not define is zero, the caller's fill is gone.
    QVERIFY(std::none_of(block.begin(), block.end(), [](uint8_t b) { return b == 0xA5; }));
}

void TokenCommandsTest::directoryRefusesSmallBlock() {
    RESOLVE(rel, QC_ReadCSPCtrl);
    TokenSpec recipe;
    recipe.containers = {{"c"}};
    const QByteArray reader = sim->insertNew(recipe).toUtf8();
    std::vector<uint8_t> block(PYLON_DIR_SIZE, 0xA5);
    // One byte short of the full directory size must be refused. The call must report the full
    // size as required and leave the block untouched.
    uint32_t size = PYLON_DIR_SIZE - 1;
    QCOMPARE(QC_ReadCSPCtrl(0, reader, block.data(), &size), PY_ERR_BUFFER_SMALL);
    QCOMPARE(size, PYLON_DIR_SIZE);
    QVERIFY(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0xA5; }));
}

void TokenCommandsTest::readCertificate_data() {
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<uint32_t>("keySpec");
    QTest::addColumn<PYRESULT>("expected");
    QTest::newRow("exchange") << QByteArray("Main") << 1u << PY_OK;
    QTest::newRow("signature") << QByteArray("Main") << 2u << PY_OK;
    QTest::newRow("absent signature") << QByteArray("Half") << 2u << PY_ERR_NOT_FOUND;
    QTest::newRow("unknown container") << QByteArray("Nope") << 1u << PY_ERR_NOT_FOUND;
    QTest::newRow("bad key recipe") << QByteArray("Main") << 3u << PY_ERR_BAD_ARGUMENT;
}

void TokenCommandsTest::readCertificate() {
    QFETCH(QByteArray, container);
    QFETCH(uint32_t, keySpec);
    QFETCH(PYRESULT, expected);
    RESOLVE(rel, QC_ReadCert);
    TokenSpec recipe;
    recipe.containers = {{"Main"}, {"Half", 3, 1}};
    // The token is created and inserted in two steps so the test keeps its id for looking up the
    // stored certificate later.
    const QString id = sim->createToken(recipe);
    const QByteArray reader = sim->insert(id).toUtf8();

    std::vector<uint8_t> buffer(PYLON_CERT_MAX);
    uint32_t length = PYLON_CERT_MAX;
    QCOMPARE(QC_ReadCert(0, reader, container, keySpec, buffer.data(), &length), expected);
    // Refused rows only check the return code.
    if (expected != PY_OK) {
        return;
    }
    const auto token = sim->token(id);
    // The bytes returned must equal the DER certificate the simulator holds for that container and
    // key spec.
    const QByteArray der = token->container(QString::fromUtf8(container))->cert(keySpec);
    QVERIFY(!der.isEmpty());
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer.data()), int(length)), der);

    // The length is at least 1 because der was just checked to be non-empty. One byte less must be
    // refused and report the exact length.
    uint32_t small = length - 1;
    QCOMPARE(QC_ReadCert(0, reader, container, keySpec, buffer.data(), &small),
             PY_ERR_BUFFER_SMALL);
    QCOMPARE(small, length);
}

void TokenCommandsTest::pinChangeFlagFile() {
    RESOLVE(rel, QC_ReadFile);
    RESOLVE(rel, QC_CreateFile);
    RESOLVE(rel, QC_WriteFile);
    TokenSpec recipe;
    // The token starts without the flag file, so reading and writing it must fail until
    // QC_CreateFile makes it.
    recipe.pinTag = tokensim::PinTag::Missing;
    const QString id = sim->createToken(recipe);
    const QByteArray reader = sim->insert(id).toUtf8();

    std::array<uint8_t, PYLON_FLAGFILE_LEN> buffer{};
    uint32_t length = buffer.size();
    uint8_t status = 0;
    QCOMPARE(QC_ReadFile(0, reader, 0, 0, 0, buffer.data(), &length, &status), PY_ERR_FILE_MISSING);
    QCOMPARE(QC_WriteFile(0, reader, 0, 0, 0, buffer.data(), 1, &status), PY_ERR_FILE_MISSING);

    QCOMPARE(QC_CreateFile(0, reader, 0, 0, 0, 260), PY_OK);
    // Creating a file that already exists is refused as a bad argument.
    QCOMPARE(QC_CreateFile(0, reader, 0, 0, 0, 260), PY_ERR_BAD_ARGUMENT);  // exists
    // Fills the buffer with 0x77 so the check below proves the read wrote zeros into every byte.
    buffer.fill(0x77);
    QCOMPARE(QC_ReadFile(0, reader, 0, 0, 0, buffer.data(), &length, &status), PY_OK);
    QCOMPARE(length, 255u);  // a 260-byte file through the tool's 255-byte buffer
    QVERIFY(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; }));

    const uint8_t one = 1;
    // A one-byte write at the start changes only the first byte; the file keeps its 260-byte size.
    QCOMPARE(QC_WriteFile(0, reader, 0, 0, 0, &one, 1, &status), PY_OK);
    length = buffer.size();
    QCOMPARE(QC_ReadFile(0, reader, 0, 0, 0, buffer.data(), &length, &status), PY_OK);
    QCOMPARE(buffer[0], uint8_t{1});
    QCOMPARE(sim->pinFlag(id)->size(), 260);  // the write kept the rest of the file
    QCOMPARE(QC_ReadFile(0, reader, 0, 0, 1, buffer.data(), &length, &status),
             PY_ERR_BAD_ARGUMENT);  // only the three zeros name the flag file
}
