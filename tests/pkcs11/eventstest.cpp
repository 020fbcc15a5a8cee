#include "eventstest.h"

#include "p11world.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <dlfcn.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The fake module as the test drives it: the same file the backend loads, so
// the same instance.
class FakeModule {
public:
    FakeModule() : handle_(dlopen(PYLON_FAKE_P11, RTLD_NOW | RTLD_LOCAL)) {
        for (int slot = 0; slot < 4; ++slot) {
            remove(slot);
        }
        setLoginFailure(CKR_OK);
    }
    ~FakeModule() {
        if (handle_) {
            dlclose(handle_);
        }
    }
    bool loaded() const { return handle_ != nullptr; }
    void insert(int slot, const char* label) {
        call<void (*)(int, const char*)>("fakep11_insert")(slot, label);
    }
    void remove(int slot) { call<void (*)(int)>("fakep11_remove")(slot); }
    void insertAfterNextCount(int slot, const char* label) {
        call<void (*)(int, const char*)>("fakep11_insert_after_next_count")(slot, label);
    }
    void setWaitSupport(bool on) { call<void (*)(int)>("fakep11_set_wait_support")(on ? 1 : 0); }
    void setLoginFailure(CK_RV rv) {
        call<void (*)(unsigned long)>("fakep11_set_login_failure")(rv);
    }
    int openSessions() { return call<int (*)()>("fakep11_open_sessions")(); }
    int loggedIn() { return call<int (*)()>("fakep11_logged_in")(); }
    CK_FUNCTION_LIST* functions() {
        CK_FUNCTION_LIST* list = nullptr;
        call<CK_C_GetFunctionList>("C_GetFunctionList")(&list);
        return list;
    }

private:
    template <class Fn>
    Fn call(const char* name) {
        return reinterpret_cast<Fn>(dlsym(handle_, name));
    }
    void* handle_;
};

struct Seen {
    int reader;
    bool arrival;
    pid_t thread;
};

// What the callbacks saw; the context of each registration is its reader index.
struct Recorder {
    std::mutex mutex;
    std::condition_variable added;
    std::vector<Seen> events;

    void record(void* context, bool arrival) {
        std::lock_guard lock(mutex);
        events.push_back({int(reinterpret_cast<intptr_t>(context)), arrival, gettid()});
        added.notify_all();
    }
    // Waits for the n-th event; the bound only keeps a broken backend from
    // hanging the suite.
    bool waitFor(std::size_t n) {
        std::unique_lock lock(mutex);
        return added.wait_for(lock, std::chrono::seconds(20), [&] { return events.size() >= n; });
    }
};
Recorder recorder;

int onArrival(void* context) {
    recorder.record(context, true);
    return 0;
}
int onRemoval(void* context) {
    recorder.record(context, false);
    return 0;
}

QString labelIn(const P11World& world, const QByteArray& reader) {
    char text[PYLON_LABEL_LEN] = {};
    uint32_t length = sizeof text;
    const auto read = world.resolve<PFN_QC_ReadLabel>("QC_ReadLabel");
    return read(0, reader.constData(), text, &length) == PY_OK ? QString::fromUtf8(text)
                                                               : QString();
}

}  // namespace

void EventsTest::tokensComeAndGo_data() {
    QTest::addColumn<bool>("wait");
    QTest::newRow("C_WaitForSlotEvent") << true;
    QTest::newRow("slot list poll") << false;
}

void EventsTest::tokensComeAndGo() {
    QFETCH(bool, wait);
    FakeModule fake;
    QVERIFY(fake.loaded());
    fake.setWaitSupport(wait);
    fake.insert(2, "Early");
    pid_t monitor = 0;
    {
        P11World world;
        world.writeBackendIni(PYLON_FAKE_P11, "PollInterval=50");
        QVERIFY(world.load());
        P11_RESOLVE(world, QLListReaders);
        P11_RESOLVE(world, QLSetDevChgFunc);
        uint32_t length = 0, count = 0;
        QCOMPARE(QLListReaders(nullptr, &length, &count), PY_OK);
        QByteArray list(length, '\0');
        QCOMPARE(QLListReaders(list.data(), &length, &count), PY_OK);
        std::vector<QByteArray> readers;
        for (const char* p = list.constData(); *p; p += std::strlen(p) + 1) {
            readers.emplace_back(p);
        }
        QCOMPARE(readers.size(), std::size_t(4));
        QCOMPARE(readers[0], QByteArray("Fake Reader 1"));
        QCOMPARE(readers[3], QByteArray("Fake Reader 4"));
        {
            std::lock_guard lock(recorder.mutex);
            recorder.events.clear();
        }
        for (std::size_t i = 0; i < readers.size(); ++i) {
            QCOMPARE(QLSetDevChgFunc(readers[i].constData(), onArrival, onRemoval,
                                     reinterpret_cast<void*>(intptr_t(i)), 0),
                     PY_OK);
        }
        // A token present at start-up holds the first reader.
        QCOMPARE(labelIn(world, readers[0]), QString("Early"));

        fake.insert(0, "Second");
        QVERIFY(recorder.waitFor(1));
        fake.remove(2);
        QVERIFY(recorder.waitFor(2));
        fake.insert(3, "Third");
        QVERIFY(recorder.waitFor(3));

        std::lock_guard lock(recorder.mutex);
        QCOMPARE(recorder.events.size(), std::size_t(3));
        QCOMPARE(recorder.events[0].reader, 1);  // the first free reader
        QVERIFY(recorder.events[0].arrival);
        QCOMPARE(recorder.events[1].reader, 0);
        QVERIFY(!recorder.events[1].arrival);
        QCOMPARE(recorder.events[2].reader, 0);  // freed, so first again
        QVERIFY(recorder.events[2].arrival);
        monitor = recorder.events[0].thread;
        for (const Seen& e : recorder.events) {
            QCOMPARE(e.thread, monitor);
        }
        QVERIFY(monitor != gettid());
        QCOMPARE(labelIn(world, readers[1]), QString("Second"));
        QCOMPARE(labelIn(world, readers[0]), QString("Third"));
        QVERIFY(QDir(QStringLiteral("/proc/self/task/%1").arg(monitor)).exists());
    }
    // Unloading ended the monitor, also when it was inside C_WaitForSlotEvent.
    QVERIFY(!QDir(QStringLiteral("/proc/self/task/%1").arg(monitor)).exists());
}

// A token arriving while the slot list is read makes the list longer than
// its count: the token already in must not be reported removed and back.
void EventsTest::arrivalDuringTheSlotListRemovesNothing() {
    FakeModule fake;
    QVERIFY(fake.loaded());
    fake.setWaitSupport(false);
    fake.insert(2, "Early");
    P11World world;
    world.writeBackendIni(PYLON_FAKE_P11, "PollInterval=50");
    QVERIFY(world.load());
    P11_RESOLVE(world, QLSetDevChgFunc);
    const QStringList readers = world.readerNames();
    QCOMPARE(readers.size(), 4);
    QCOMPARE(labelIn(world, readers[0].toUtf8()), QString("Early"));
    {
        std::lock_guard lock(recorder.mutex);
        recorder.events.clear();
    }
    for (int i = 0; i < readers.size(); ++i) {
        QCOMPARE(QLSetDevChgFunc(readers[i].toUtf8().constData(), onArrival, onRemoval,
                                 reinterpret_cast<void*>(intptr_t(i)), 0),
                 PY_OK);
    }
    fake.insertAfterNextCount(0, "Second");
    QVERIFY(recorder.waitFor(1));
    QTest::qWait(300);  // a few more polls, for a late removal to show
    std::lock_guard lock(recorder.mutex);
    QCOMPARE(recorder.events.size(), std::size_t(1));
    QCOMPARE(recorder.events[0].reader, 1);
    QVERIFY(recorder.events[0].arrival);
    QCOMPARE(labelIn(world, readers[0].toUtf8()), QString("Early"));
}

void EventsTest::pinCountsDownToLocked() {
    FakeModule fake;
    QVERIFY(fake.loaded());
    fake.setWaitSupport(false);
    fake.insert(1, "Pin");
    P11World world;
    world.writeBackendIni(PYLON_FAKE_P11, "UserPinTryNum=10");
    QVERIFY(world.load());
    P11_RESOLVE(world, QC_VerifyUserPin);
    P11_RESOLVE(world, QC_GetUserPinRetryNum);
    const char* reader = "Fake Reader 1";
    int32_t tries = 0;
    QCOMPARE(QC_GetUserPinRetryNum(0, reader, &tries), PY_OK);
    QCOMPARE(tries, 10);  // no flag raised: the configured count
    struct Step {
        const char* pin;
        PYRESULT result;
        int left;
    };
    for (const Step& s : {Step{"0000", PY_ERR_WRONG_PIN, 2}, Step{"0000", PY_ERR_WRONG_PIN, 1},
                          Step{"0000", PY_ERR_PIN_LOCKED, 0}, Step{"1234", PY_ERR_PIN_LOCKED, 0}}) {
        uint8_t left = 99;
        QCOMPARE(QC_VerifyUserPin(0, reader, s.pin, &left), s.result);
        QCOMPARE(int(left), s.left);
        QCOMPARE(QC_GetUserPinRetryNum(0, reader, &tries), PY_OK);
        QCOMPARE(tries, s.left);
    }
}

void EventsTest::brokenModuleIsRefused_data() {
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("C_GetFunctionList fails")
        << QByteArray("FAKEP11_LIST_FAILS") << QByteArray("C_GetFunctionList of");
    QTest::newRow("an entry left empty")
        << QByteArray("FAKEP11_WITHOUT_CREATE") << QByteArray("lacks C_CreateObject");
}

// A module that fails to hand out its entries, or leaves one empty that the
// backend would call, is refused as a whole: no token, a reason in the trace,
// never a call through a null pointer.
void EventsTest::brokenModuleIsRefused() {
    QFETCH(QByteArray, fault);
    QFETCH(QByteArray, reason);
    FakeModule fake;
    QVERIFY(fake.loaded());
    fake.insert(0, "Present");
    P11World world;
    const QString trace = world.dir() + "/trace.txt";
    // Both are read when the device library first reaches its module.
    struct Environment {
        QByteArray fault;
        Environment(const QString& trace, const QByteArray& fault) : fault(fault) {
            qputenv("PYLON_P11_TRACE", QFile::encodeName(trace));
            qputenv(fault.constData(), "1");
        }
        ~Environment() {
            qunsetenv("PYLON_P11_TRACE");
            qunsetenv(fault.constData());
        }
    } environment(trace, fault);
    world.writeBackendIni(PYLON_FAKE_P11);
    QVERIFY(world.load());
    P11_RESOLVE(world, QLGetDevState);
    P11_RESOLVE(world, QC_GetSerial);
    const char* reader = "PKCS#11 token 1";  // the module's own description is not asked
    uint32_t state = 0;
    QCOMPARE(QLGetDevState(reader, &state), PY_OK);
    QCOMPARE(state, 2u);
    char serial[PYLON_SERIAL_LEN];
    QCOMPARE(QC_GetSerial(0, reader, serial), PY_ERR_NO_TOKEN);
    QFile log(trace);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray traced = log.readAll();
    QVERIFY2(traced.contains(reason), traced.constData());
}

void EventsTest::tokenGoneDuringACommand_data() {
    QTest::addColumn<CK_RV>("failure");
    QTest::newRow("CKR_DEVICE_REMOVED") << CK_RV(CKR_DEVICE_REMOVED);
    QTest::newRow("CKR_SESSION_HANDLE_INVALID") << CK_RV(CKR_SESSION_HANDLE_INVALID);
    QTest::newRow("CKR_TOKEN_NOT_PRESENT") << CK_RV(CKR_TOKEN_NOT_PRESENT);
}

// A token pulled out between opening the session and the login: the tool
// hears "no token" and the session is closed all the same.
void EventsTest::tokenGoneDuringACommand() {
    QFETCH(CK_RV, failure);
    FakeModule fake;
    QVERIFY(fake.loaded());
    fake.setWaitSupport(false);
    fake.insert(0, "Leaving");
    P11World world;
    world.writeBackendIni(PYLON_FAKE_P11);
    QVERIFY(world.load());
    P11_RESOLVE(world, QC_VerifyUserPin);
    P11_RESOLVE(world, QC_ChangeUserPin);
    fake.setLoginFailure(failure);
    uint8_t left = 99;
    QCOMPARE(QC_VerifyUserPin(0, "Fake Reader 1", "1234", &left), PY_ERR_NO_TOKEN);
    QCOMPARE(QC_ChangeUserPin(0, "Fake Reader 1", "1234", "5678", &left), PY_ERR_NO_TOKEN);
    QCOMPARE(fake.openSessions(), 0);
    QCOMPARE(fake.loggedIn(), 0);
    // A good login is logged out and closed too.
    fake.setLoginFailure(CKR_OK);
    QCOMPARE(QC_VerifyUserPin(0, "Fake Reader 1", "1234", &left), PY_OK);
    QCOMPARE(fake.openSessions(), 0);
    QCOMPARE(fake.loggedIn(), 0);
}

// Another part of the process initialised the module first: the backend
// uses it as it is and leaves finalising to that owner. A label that is not
// UTF-8 reads back as valid UTF-8 with replacement characters.
void EventsTest::moduleInitialisedByAnother() {
    FakeModule fake;
    QVERIFY(fake.loaded());
    CK_FUNCTION_LIST* f = fake.functions();
    QVERIFY(f);
    QCOMPARE(f->C_Initialize(nullptr), CKR_OK);
    fake.insert(0, "\xff\xfe Card");
    {
        P11World world;
        world.writeBackendIni(PYLON_FAKE_P11, "PollInterval=50");
        QVERIFY(world.load());
        P11_RESOLVE(world, QC_ReadLabel);
        char text[PYLON_LABEL_LEN] = {};
        uint32_t length = sizeof text;
        QCOMPARE(QC_ReadLabel(0, "Fake Reader 1", text, &length), PY_OK);
        QCOMPARE(QString::fromUtf8(text), QString::fromUtf8("\uFFFD\uFFFD Card"));
        QVERIFY(world.unload());
    }
    // Still initialised: a second initialisation is refused as such.
    QCOMPARE(f->C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);
    QCOMPARE(f->C_Finalize(nullptr), CKR_OK);
}

// The fake module refuses every data object, as many cards do without a
// login: the PIN-change tag is then kept for the token (serial number and
// label) in the user's state folder, so the reminder and the tag work.
void EventsTest::pinChangeTagKeptBesideATokenThatRefusesIt() {
    FakeModule fake;
    QVERIFY(fake.loaded());
    fake.insert(0, "Tagless");
    fake.insert(1, "Other");
    P11World world;
    world.writeBackendIni(PYLON_FAKE_P11, "PollInterval=50");
    QVERIFY(world.load());
    P11_RESOLVE(world, QC_ReadFile);
    P11_RESOLVE(world, QC_CreateFile);
    P11_RESOLVE(world, QC_WriteFile);
    const QByteArray reader = world.readerOf(QStringLiteral("Tagless"));
    const QByteArray other = world.readerOf(QStringLiteral("Other"));
    QVERIFY(!reader.isEmpty() && !other.isEmpty());
    QByteArray tag;
    const auto readTag = [&](const QByteArray& r) {
        uint8_t buffer[PYLON_FLAGFILE_LEN] = {};
        uint32_t length = sizeof buffer;
        uint8_t status = 0;
        const PYRESULT rc = QC_ReadFile(0, r.constData(), 0, 0, 0, buffer, &length, &status);
        tag =
            rc == PY_OK ? QByteArray(reinterpret_cast<const char*>(buffer), length) : QByteArray();
        return rc;
    };
    const auto createTag = [&](const QByteArray& r) {
        return QC_CreateFile(0, r.constData(), 0, 0, 0, 260);
    };

    QCOMPARE(readTag(reader), PY_ERR_FILE_MISSING);
    QCOMPARE(createTag(reader), PY_OK);
    QCOMPARE(readTag(reader), PY_OK);
    QCOMPARE(tag.size(), 255);
    QCOMPARE(tag.front(), '\0');                       // not changed yet: the reminder shows
    QCOMPARE(createTag(reader), PY_ERR_BAD_ARGUMENT);  // there already
    uint8_t status = 0;
    QCOMPARE(QC_WriteFile(0, reader.constData(), 0, 0, 0, reinterpret_cast<const uint8_t*>("1"), 1,
                          &status),
             PY_OK);
    QCOMPARE(readTag(reader), PY_OK);
    QCOMPARE(tag.front(), '1');
    // Another token (same serial, another label) has a tag of its own.
    QCOMPARE(readTag(other), PY_ERR_FILE_MISSING);

    // A private folder of regular files.
    const QString folder = world.home() + QStringLiteral("/.local/state/pylon/token-files");
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    const QFileInfoList kept = QDir(folder).entryInfoList(QDir::Files | QDir::System);
    QCOMPARE(kept.size(), 1);
    QVERIFY(!kept.front().isSymLink());

    // A link in the tag's place is neither read nor written through.
    const QString outside = world.dir() + QStringLiteral("/outside");
    QFile target(outside);
    QVERIFY(target.open(QIODevice::WriteOnly) && target.write("1 outside") == 9);
    target.close();
    QVERIFY(QFile::remove(kept.front().filePath()));
    QVERIFY(QFile::link(outside, kept.front().filePath()));
    QCOMPARE(readTag(reader), PY_ERR_FILE_MISSING);
    QCOMPARE(createTag(reader), PY_OK);
    QVERIFY(!QFileInfo(kept.front().filePath()).isSymLink());
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), QByteArray("1 outside"));

    // Neither place can take the tag: the failure is the token's.
    QVERIFY(QDir(folder).removeRecursively());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(createTag(other) != PY_OK);
    QCOMPARE(readTag(other), PY_ERR_FILE_MISSING);
    QCOMPARE(fake.openSessions(), 0);
    QCOMPARE(fake.loggedIn(), 0);
}
