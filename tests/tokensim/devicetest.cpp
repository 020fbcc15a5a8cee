/*
 * Tests the qlc device calls and HWReadCID against the simulated store: reader listing with its
 * size-query call, device state, connection handles and transactions, reading the card identifier,
 * and the arrival and removal callbacks set by QLSetDevChgFunc. The callback tests record events
 * through CallbackRecorder and wait for them. They check that callbacks run off the test thread,
 * stay ordered per reader, share one dispatcher thread across readers, stop after the library is
 * unloaded, and that a blocked callback of one reader delays another reader by only one turn.
 * threadCount reads /proc/self/task, so these thread checks need Linux.
 */
#include "devicetest.h"
#include <QFileInfo>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "callbackrecorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <array>
#include <cstring>

using pylon::test::TokenSimFixture;
using tokensim::TokenSpec;

namespace {

// Counts entries of /proc/self/task, one per thread of this process.
int threadCount() {
    return QDir(QStringLiteral("/proc/self/task"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
}

// Joins the event kinds into one string, such as "ARAR" for arrival, removal, arrival, removal.
QByteArray kinds(const QList<CallbackRecorder::Event>& events) {
    QByteArray out;
    for (const auto& e : events) {
        out += e.kind;
    }
    return out;
}

}  // namespace

void DeviceTest::initTestCase() {
    QVERIFY2(backend.loaded(), qPrintable(backend.errorString()));
}

void DeviceTest::init() {
    sim = std::make_unique<TokenSimFixture>();
    QVERIFY(sim->isValid());
}

void DeviceTest::cleanup() {
    sim.reset();
}

void DeviceTest::listReadersTwoCalls() {
    RESOLVE(qlc, QLListReaders);
    QVERIFY(sim->setConfig("ReaderCount", "0"));  // only the readers named here
    sim->insertNew({}, "Reader One");
    QVERIFY(sim->addReader("Empty Reader"));
    sim->insertNew({}, QString::fromUtf8("Lecteur \xC3\xA9"));

    uint32_t length = 0, count = 0;
    // A null buffer asks for the needed length and the reader count only.
    QCOMPARE(QLListReaders(nullptr, &length, &count), PY_OK);
    // Names in the order they were added, each NUL-terminated, then one extra NUL: 11 + 13 + 11
    // ("Lecteur " plus two bytes for é, plus NUL) + 1 = 36 bytes.
    const QByteArray expected("Reader One\0Empty Reader\0Lecteur \xC3\xA9\0\0", 36);
    QCOMPARE(length, uint32_t(expected.size()));
    QCOMPARE(count, 3u);

    QByteArray buffer(int(length), '#');
    count = 0;
    // The second call fills a buffer of exactly the reported length.
    QCOMPARE(QLListReaders(buffer.data(), &length, &count), PY_OK);
    QCOMPARE(buffer, expected);
    QCOMPARE(count, 3u);

    // No readers at all: the list is just its terminating empty text.
    TokenSimFixture empty;
    QVERIFY(empty.setConfig("ReaderCount", "0"));
    // These calls see only the second fixture's state, in which ReaderCount 0 leaves an empty list
    // of length 1.
    QCOMPARE(QLListReaders(nullptr, &length, &count), PY_OK);
    QCOMPARE(length, 1u);
    QCOMPARE(count, 0u);
}

void DeviceTest::listReadersRefusesSmallBuffer() {
    RESOLVE(qlc, QLListReaders);
    QVERIFY(sim->setConfig("ReaderCount", "0"));
    sim->insertNew({}, "Reader One");
    sim->insertNew({}, "Reader Two");
    std::array<char, 64> buffer;
    buffer.fill('#');
    // Two names of 10 characters take 11 bytes each, plus the final NUL, which makes 23.
    uint32_t length = 22, count = 99;  // needs 23
    QCOMPARE(QLListReaders(buffer.data(), &length, &count), PY_ERR_BUFFER_SMALL);
    QCOMPARE(length, 23u);
    // A refused call writes nothing into the buffer.
    QVERIFY(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == '#'; }));
    // The length pointer is required even when a buffer is given.
    QCOMPARE(QLListReaders(buffer.data(), nullptr, &count), PY_ERR_BAD_ARGUMENT);
}

void DeviceTest::deviceState_data() {
    QTest::addColumn<QString>("setup");  // what the reader holds
    // The setup names what the reader holds: a token, nothing, a token taken out again, a token
    // with another devState, or an unknown reader.
    QTest::addColumn<PYRESULT>("result");
    QTest::addColumn<bool>("present");
    QTest::newRow("token") << "token" << PY_OK << true;
    QTest::newRow("empty reader") << "empty" << PY_OK << false;
    QTest::newRow("token taken out") << "removed" << PY_OK << false;
    QTest::newRow("token in an unusable state") << "unusable" << PY_OK << false;
    QTest::newRow("unknown reader") << "unknown" << PY_ERR_NO_TOKEN << false;
}

void DeviceTest::deviceState() {
    QFETCH(QString, setup);
    QFETCH(PYRESULT, result);
    QFETCH(bool, present);
    RESOLVE(qlc, QLGetDevState);
    const QString reader = "The Reader";
    TokenSpec recipe;
    // Only the "unusable" row stores a different devState; the token is still inserted, yet the
    // reader must not count as present.
    recipe.devState = setup == "unusable" ? 16 : 32;
    if (setup == "empty") {
        QVERIFY(sim->addReader(reader));
    } else if (setup != "unknown") {
        QCOMPARE(sim->insertNew(recipe, reader), reader);
    }
    if (setup == "removed") {
        QVERIFY(sim->remove(reader));
    }
    // Starts from a value that is not a state, so the check cannot pass on a leftover value.
    uint32_t state = 12345;
    QCOMPARE(QLGetDevState(reader.toUtf8(), &state), result);
    if (result == PY_OK) {
        QCOMPARE(state == PY_DEVSTATE_PRESENT, present);
    }
}

void DeviceTest::connectionsAndTransactions() {
    RESOLVE(qlc, QLConnectDev);
    RESOLVE(qlc, QLBeginTransaction);
    RESOLVE(qlc, QLEndTransaction);
    RESOLVE(qlc, QLDisconnectDev);
    const QByteArray reader = sim->insertNew().toUtf8();
    QVERIFY(sim->addReader("Empty"));

    PYHANDLE handle = 0, other = 0;
    // Connecting needs a token in the reader.
    QCOMPARE(QLConnectDev("Empty", &handle), PY_ERR_NO_TOKEN);
    QCOMPARE(QLConnectDev(reader, &handle), PY_OK);
    QCOMPARE(QLConnectDev(reader, &other), PY_OK);
    // Two connections to one reader get distinct non-zero handles.
    QVERIFY(handle != 0 && other != 0 && handle != other);

    // Ending needs an open transaction, and beginning twice on one handle is refused.
    QCOMPARE(QLEndTransaction(handle), PY_ERR_NO_TRANSACTION);
    QCOMPARE(QLBeginTransaction(handle), PY_OK);
    QCOMPARE(QLBeginTransaction(handle), PY_ERR_BAD_ARGUMENT);  // already open
    QCOMPARE(QLEndTransaction(handle), PY_OK);
    QCOMPARE(QLDisconnectDev(handle), PY_OK);
    // After disconnecting, the handle is unknown to every call.
    QCOMPARE(QLDisconnectDev(handle), PY_ERR_BAD_ARGUMENT);
    QCOMPARE(QLBeginTransaction(handle), PY_ERR_BAD_ARGUMENT);

    QVERIFY(sim->remove(QString::fromUtf8(reader)));
    // The second handle stays valid after the token is removed: beginning now fails with no token,
    // yet disconnecting still succeeds.
    QCOMPARE(QLBeginTransaction(other), PY_ERR_NO_TOKEN);  // the token left meanwhile
    QCOMPARE(QLDisconnectDev(other), PY_OK);
}

void DeviceTest::readCardIdentifier_data() {
    QTest::addColumn<bool>("derived");
    QTest::addColumn<QByteArray>("cid");
    QTest::addColumn<uint32_t>("bufferLength");
    QTest::addColumn<QByteArray>("expected");
    // "CID-" and 58 sevens make 62 characters, so the lone '8' is the 63rd; the 62- and
    // 63-character rows show whether that last character is kept.
    const QByteArray pattern = "CID-" + QByteArray(58, '7') + '8' + QByteArray(200, '9');
    // With no identifier stored, the serial is read back as the card identifier.
    QTest::newRow("derived") << true << QByteArray() << uint32_t{PYLON_CID_LEN}
                             << QByteArray("VTSERIAL42");
    for (int n : {0, 62, 63, 255}) {
        QTest::addRow("%d characters", n)
            << false << pattern.left(n) << uint32_t{PYLON_CID_LEN} << pattern.left(n);
    }
    // A 10-byte buffer gets 9 bytes and the terminator.
    QTest::newRow("cut to the buffer") << false << pattern.left(63) << 10u << pattern.left(9);
}

void DeviceTest::readCardIdentifier() {
    QFETCH(bool, derived);
    QFETCH(QByteArray, cid);
    QFETCH(uint32_t, bufferLength);
    QFETCH(QByteArray, expected);
    RESOLVE(qlc, QLConnectDev);
    RESOLVE(qlc, QLBeginTransaction);
    RESOLVE(qlc, QLEndTransaction);
    RESOLVE(qlc, QLDisconnectDev);
    RESOLVE(rel, HWReadCID);
    TokenSpec recipe;
    recipe.serial = "VTSERIAL42";
    if (!derived) {
        recipe.cid = cid;
    }
    // Another token in another reader makes sure the handle reads its own reader's token.
    sim->insertNew({}, "Other Reader");
    const QByteArray reader = sim->insertNew(recipe).toUtf8();

    PYHANDLE handle = 0;
    QCOMPARE(QLConnectDev(reader, &handle), PY_OK);
    std::array<uint8_t, PYLON_CID_LEN> buffer{};
    uint32_t length = bufferLength;
    // Reading needs an open transaction.
    QCOMPARE(HWReadCID(handle, buffer.data(), &length), PY_ERR_NO_TRANSACTION);
    QCOMPARE(QLBeginTransaction(handle), PY_OK);
    buffer.fill(0);
    length = bufferLength;
    QCOMPARE(HWReadCID(handle, buffer.data(), &length), PY_OK);
    // Reads the buffer as a C string, so it depends on the terminator being written; the length
    // reports the bytes without it.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer.data())), expected);
    QCOMPARE(length, uint32_t(expected.size()));
    QCOMPARE(QLEndTransaction(handle), PY_OK);
    QCOMPARE(QLDisconnectDev(handle), PY_OK);
    length = bufferLength;
    // After disconnecting, the handle is refused.
    QCOMPARE(HWReadCID(handle, buffer.data(), &length), PY_ERR_BAD_ARGUMENT);
}

void DeviceTest::callbacksOnOwnThreads() {
    RESOLVE(qlc, QLSetDevChgFunc);
    CallbackRecorder recorder;
    QVERIFY(sim->addReader("Reader A"));
    QVERIFY(sim->addReader("Reader B"));
    // Each reader gets its own recorder context, so events can be told apart by reader.
    for (const QByteArray reader : {QByteArray("Reader A"), QByteArray("Reader B")}) {
        QCOMPARE(QLSetDevChgFunc(reader, CallbackRecorder::arrival, CallbackRecorder::removal,
                                 recorder.contextFor(reader), 0),
                 PY_OK);
    }
    // One insertion through the real command, one through the store.
    const auto cli = sim->runCli({"create", "--insert", "--reader", "Reader A"});
    QCOMPARE(cli.exitCode, 0);
    sim->insertNew({}, "Reader B");
    // Waits until the given count of events has been recorded.
    auto events = recorder.waitFor(2);
    QCOMPARE(events.size(), 2);
    QCOMPARE(sim->runCli({"remove", "Reader A"}).exitCode, 0);
    events = recorder.waitFor(3);
    QCOMPARE(events.size(), 3);

    QMap<QByteArray, QByteArray> perReader;
    for (const auto& e : events) {
        // No callback may run on the test's own thread.
        QVERIFY(e.thread != std::this_thread::get_id());
        perReader[e.reader] += e.kind;
    }
    // Reader A saw an arrival then a removal; Reader B only its arrival.
    QCOMPARE(perReader.value("Reader A"), QByteArray("AR"));
    QCOMPARE(perReader.value("Reader B"), QByteArray("A"));

    for (const char* reader : {"Reader A", "Reader B"}) {
        // Null callbacks unregister the reader.
        QCOMPARE(QLSetDevChgFunc(reader, nullptr, nullptr, nullptr, 0), PY_OK);
    }
}

void DeviceTest::eventsOfOneReaderStayOrdered() {
    RESOLVE(qlc, QLSetDevChgFunc);
    CallbackRecorder recorder;
    QVERIFY(sim->addReader("R"));
    QCOMPARE(QLSetDevChgFunc("R", CallbackRecorder::arrival, CallbackRecorder::removal,
                             recorder.contextFor("R"), 0),
             PY_OK);
    const QString id = sim->createToken();
    // Back to back, faster than any watcher wakes up: nothing may be folded away.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(sim->insert(id, "R"), QStringLiteral("R"));
        QVERIFY(sim->remove("R"));
    }
    // Three insert and remove pairs must give six events in order, none merged.
    QCOMPARE(kinds(recorder.waitFor(6)), QByteArray("ARARAR"));
    QCOMPARE(QLSetDevChgFunc("R", nullptr, nullptr, nullptr, 0), PY_OK);
}

void DeviceTest::unregisteredReaderGetsNoCallbacks() {
    RESOLVE(qlc, QLSetDevChgFunc);
    CallbackRecorder recorder;
    QVERIFY(sim->addReader("Watched"));
    QVERIFY(sim->addReader("Dropped"));
    for (const char* reader : {"Watched", "Dropped"}) {
        QCOMPARE(QLSetDevChgFunc(reader, CallbackRecorder::arrival, CallbackRecorder::removal,
                                 recorder.contextFor(reader), 0),
                 PY_OK);
    }
    // Unregistered before the insertions, so Dropped must not call back.
    QCOMPARE(QLSetDevChgFunc("Dropped", nullptr, nullptr, nullptr, 0), PY_OK);
    QCOMPARE(QLSetDevChgFunc("Bad", CallbackRecorder::arrival, nullptr, nullptr, 1),
             PY_ERR_BAD_ARGUMENT);  // flags must be 0
    sim->insertNew({}, "Dropped");
    sim->insertNew({}, "Watched");
    // Asks for two events although only one may come, so the wait runs to its limit and proves no
    // second event arrives.
    const auto events = recorder.waitFor(2, 1000);  // only one may come
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].reader, QByteArray("Watched"));
    QCOMPARE(QLSetDevChgFunc("Watched", nullptr, nullptr, nullptr, 0), PY_OK);
}

void DeviceTest::unloadStopsCallbacks() {
    // A private copy, so that this QLibrary holds the only reference and
    // unload() really unloads it.
    QTemporaryDir dir;
    // The copy has its own file name, so loading it does not reuse the library already loaded for
    // the other tests.
    const QString copy = dir.filePath("libtokensim-qlc-copy.so");
    QVERIFY(QFile::copy(TokenSimFixture::qlcPath(), copy));
    const int threadsBefore = threadCount();
    CallbackRecorder recorder;
    {
        QLibrary library(copy);
        QVERIFY2(library.load(), qPrintable(library.errorString()));
        auto set = reinterpret_cast<PFN_QLSetDevChgFunc>(library.resolve("QLSetDevChgFunc"));
        QVERIFY(set);
        QVERIFY(sim->addReader("R"));
        QCOMPARE(set("R", CallbackRecorder::arrival, CallbackRecorder::removal,
                     recorder.contextFor("R"), 0),
                 PY_OK);
        sim->insertNew({}, "R");
        QCOMPARE(recorder.waitFor(1).size(), 1);
        // The registration started extra threads.
        QVERIFY(threadCount() > threadsBefore);
        QVERIFY(library.unload());
    }
    // RTLD_NOLOAD only finds a library that is still loaded, so null here proves the unload took
    // effect.
    QVERIFY(dlopen(QFile::encodeName(copy).constData(), RTLD_NOW | RTLD_NOLOAD) == nullptr);
    QCOMPARE(threadCount(), threadsBefore);  // watcher and dispatcher joined
    QVERIFY(sim->remove("R"));
    // A removal after the unload must raise no callback within this wait.
    QTest::qWait(600);
    QCOMPARE(recorder.events().size(), 1);
}

void DeviceTest::freshStateListsTheReaderSet() {
    RESOLVE(qlc, QLListReaders);
    RESOLVE(qlc, QLGetDevState);
    // Nothing written yet: the readers a driver would report from the start.
    uint32_t length = 0, count = 0;
    QCOMPARE(QLListReaders(nullptr, &length, &count), PY_OK);
    QCOMPARE(count, uint32_t(tokensim::DefaultReaderCount));
    QByteArray buffer(int(length), '#');
    QCOMPARE(QLListReaders(buffer.data(), &length, &count), PY_OK);
    // The first reader of the default set is Virtual Reader 0.
    QCOMPARE(buffer.left(buffer.indexOf('\0')), QByteArray("Virtual Reader 0"));
    uint32_t state = 0;
    QCOMPARE(QLGetDevState("Virtual Reader 3", &state), PY_OK);
    QCOMPARE(state, 2u);  // absent
    // Listing and querying alone must not write the reader file.
    QVERIFY(!QFileInfo::exists(sim->stateDir() + "/readers.json"));
}

namespace {

// A callback whose first call blocks until released: a slow callback
// (a dialog, a long read) of one reader.
struct Gate {
    // Guards entered and open and is used by changed for both waits.
    std::mutex mutex;
    std::condition_variable changed;
    // Set by the first call, so the test can tell the callback has started.
    bool entered = false;
    // Set by the test to release the first call.
    bool open = false;
    CallbackRecorder* recorder = nullptr;
    // The recorder context the gated callbacks forward to.
    CallbackRecorder::Context* context = nullptr;

    static int arrival(void* self) {
        auto* gate = static_cast<Gate*>(self);
        std::unique_lock lock(gate->mutex);
        const bool first = !gate->entered;
        gate->entered = true;
        gate->changed.notify_all();
        // Only the first call waits for open; later calls pass at once.
        gate->changed.wait(lock, [&] { return gate->open || !first; });
        // Unlocked before recording, so the recorder does not run under the gate's mutex.
        lock.unlock();
        return CallbackRecorder::arrival(gate->context);
    }
    static int removal(void* self) {
        return CallbackRecorder::removal(static_cast<Gate*>(self)->context);
    }
};

}  // namespace

// Registers 60 readers and expects at most two extra threads in all, with events of three
// different readers delivered on one thread.
void DeviceTest::readersShareOneDispatcherThread() {
    RESOLVE(qlc, QLSetDevChgFunc);
    CallbackRecorder recorder;
    QVERIFY(sim->setConfig("ReaderCount", "0"));
    constexpr int Readers = 60;
    QList<QByteArray> names;
    for (int n = 0; n < Readers; ++n) {
        names << QByteArray("Reader ") + QByteArray::number(n);
        QVERIFY(sim->addReader(QString::fromLatin1(names.back())));
    }
    // Counted after the readers are added and before any registration.
    const int before = threadCount();
    for (const QByteArray& name : names) {
        QCOMPARE(QLSetDevChgFunc(name, CallbackRecorder::arrival, CallbackRecorder::removal,
                                 recorder.contextFor(name), 0),
                 PY_OK);
    }
    // At most the watcher and the dispatcher, started by the first registration.
    QVERIFY2(threadCount() - before <= 2, qPrintable(QString::number(threadCount() - before)));
    for (int n : {0, 17, 59}) {
        sim->insertNew({}, QString::fromLatin1(names[n]));
    }
    const auto events = recorder.waitFor(3);
    QCOMPARE(events.size(), 3);
    // Readers 0, 17 and 59 were served by the same thread.
    QCOMPARE(events[1].thread, events[0].thread);
    QCOMPARE(events[2].thread, events[0].thread);
    for (const QByteArray& name : names) {
        QCOMPARE(QLSetDevChgFunc(name, nullptr, nullptr, nullptr, 0), PY_OK);
    }
}

void DeviceTest::busyReaderDoesNotHoldUpOthers() {
    RESOLVE(qlc, QLSetDevChgFunc);
    CallbackRecorder recorder;
    Gate gate;
    // Busy's events reach the recorder only through the gate.
    gate.context = recorder.contextFor("Busy");
    QVERIFY(sim->addReader("Busy"));
    QVERIFY(sim->addReader("Other"));
    QVERIFY(sim->addReader("Barrier"));
    QCOMPARE(QLSetDevChgFunc("Busy", Gate::arrival, Gate::removal, &gate, 0), PY_OK);
    QCOMPARE(QLSetDevChgFunc("Other", CallbackRecorder::arrival, CallbackRecorder::removal,
                             recorder.contextFor("Other"), 0),
             PY_OK);
    const QString busy = sim->createToken();
    QCOMPARE(sim->insert(busy, "Busy"), QStringLiteral("Busy"));
    {
        std::unique_lock lock(gate.mutex);
        // Waits up to 10 seconds until Busy's first arrival callback is blocked inside the gate.
        QVERIFY(
            gate.changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate.entered; }));
    }
    // While Busy's first callback blocks: a burst for Busy, then one for Other.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(sim->remove("Busy"));
        QCOMPARE(sim->insert(busy, "Busy"), QStringLiteral("Busy"));
    }
    // Other's arrival is queued behind Busy's four waiting events: removal, arrival, removal,
    // arrival.
    sim->insertNew({}, "Other");
    // A registration reads the journal first, so all of the above is queued now.
    QCOMPARE(QLSetDevChgFunc("Barrier", CallbackRecorder::arrival, nullptr,
                             recorder.contextFor("Barrier"), 0),
             PY_OK);
    {
        std::lock_guard lock(gate.mutex);
        // Set under the mutex so the waiting callback sees it when woken.
        gate.open = true;
    }
    gate.changed.notify_all();
    // Busy has 5 events and Other 1, so 6 in all.
    const auto events = recorder.waitFor(6);
    QStringList order;
    for (const auto& e : events) {
        order << QString::fromLatin1(e.reader + ':' + e.kind);
    }
    // Other waits for the callback that was running and one turn of Busy's,
    // not for Busy's whole backlog.
    QCOMPARE(order.join(' '), QStringLiteral("Busy:A Busy:R Other:A Busy:A Busy:R Busy:A"));
    for (const char* reader : {"Busy", "Other", "Barrier"}) {
        QCOMPARE(QLSetDevChgFunc(reader, nullptr, nullptr, nullptr, 0), PY_OK);
    }
}
