#include "eventstest.h"

#include "p11world.h"

#include <QDir>
#include <QFile>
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
    void setWaitSupport(bool on) { call<void (*)(int)>("fakep11_set_wait_support")(on ? 1 : 0); }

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

// A module with an empty entry the backend would call is refused as a whole
// (no token, a reason in the trace), never called through the null pointer.
void EventsTest::incompleteModuleIsRefused() {
    FakeModule fake;
    QVERIFY(fake.loaded());
    fake.insert(0, "Present");
    P11World world;
    const QString trace = world.dir() + "/trace.txt";
    // Both are read when the device library first reaches its module.
    struct Environment {
        Environment(const QString& trace) {
            qputenv("PYLON_P11_TRACE", QFile::encodeName(trace));
            qputenv("FAKEP11_WITHOUT_CREATE", "1");
        }
        ~Environment() {
            qunsetenv("PYLON_P11_TRACE");
            qunsetenv("FAKEP11_WITHOUT_CREATE");
        }
    } environment(trace);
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
    QVERIFY2(log.readAll().contains("lacks C_CreateObject"), "no reason in the trace");
}
