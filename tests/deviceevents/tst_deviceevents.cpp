#include "app/deviceevents.h"
#include "app/eventworker.h"
#include "app/frameevents.h"
#include "ini/privateprofile.h"
#include "token/tokenbinding.h"

#include <QLibrary>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

using namespace frame_events;

namespace {

const QString kFakeReaders = QStringLiteral(PYLON_BIN_DIR "/fakelibs/libpylon_fakereaders.so");

struct Posted {
    QEvent::Type type;
    int param;
    QByteArray reader;
};

// What the events object would have posted to the frame, from any thread.
struct Recorder {
    pylon::DeviceEvents::Sink sink() {
        return [this](std::unique_ptr<FrameEvent> event) {
            const std::lock_guard lock(mutex);
            posted.push_back({event->type(), event->param(), event->reader()});
        };
    }
    std::vector<Posted> snapshot() {
        const std::lock_guard lock(mutex);
        return posted;
    }
    QList<QByteArray> readersOf(QEvent::Type type) {
        QList<QByteArray> readers;
        for (const Posted& p : snapshot()) {
            if (p.type == type) {
                readers << p.reader;
            }
        }
        return readers;
    }
    bool has(QEvent::Type type, int param) {
        for (const Posted& p : snapshot()) {
            if (p.type == type && p.param == param) {
                return true;
            }
        }
        return false;
    }
    std::mutex mutex;
    std::vector<Posted> posted;
};

}  // namespace

// The token events against a device library of three present readers
// ("Reader A" to "Reader C") that records the callbacks and context it is
// given and can fail one reader's calls.
class TestDeviceEvents : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    TokenBinding api_;
    QLibrary hooks_{kFakeReaders};

    template <typename F>
    F hook(const char* name) {
        return reinterpret_cast<F>(hooks_.resolve(name));
    }
    void reset() { hook<void (*)()>("fake_reset")(); }
    bool registered(const char* reader) {
        return hook<int (*)(const char*)>("fake_registered")(reader) == 1;
    }
    int loaded(const char* reader) { return hook<int (*)(const char*)>("fake_loaded")(reader); }
    int fire(const char* reader, bool arrival) {
        return hook<int (*)(const char*, int)>("fake_fire")(reader, arrival ? 1 : 0);
    }

    std::shared_ptr<pylon::DeviceEvents> makeEvents(Recorder& recorder,
                                                    std::chrono::milliseconds settle) {
        return pylon::DeviceEvents::create(api_, recorder.sink(),
                                           {dir_.filePath(QStringLiteral("URLSet.ini")), settle});
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QString ini = dir_.filePath(QStringLiteral("pylon.ini"));
        // The one library serves as both: the device calls and the notice mode.
        QVERIFY(pylon::ini::writeProfileString(ini, "Module", "Rel", kFakeReaders));
        QVERIFY(pylon::ini::writeProfileString(ini, "Module", "QLC", kFakeReaders));
        api_.bind(ini, dir_.path());
        QVERIFY2(api_.isDeviceLoaded(), qPrintable(api_.device().error));
        QVERIFY2(hooks_.load(), qPrintable(hooks_.errorString()));
    }

    void init() { reset(); }

    void oneFailingReaderLeavesTheOthersWatched_data() {
        QTest::addColumn<QByteArray>("failingCall");
        QTest::newRow("state query") << QByteArray("fake_fail_state");
        QTest::newRow("registration") << QByteArray("fake_fail_register");
    }

    void oneFailingReaderLeavesTheOthersWatched() {
        QFETCH(QByteArray, failingCall);
        hook<void (*)(const char*)>(failingCall.constData())("Reader B");
        Recorder recorder;
        const auto events = makeEvents(recorder, std::chrono::milliseconds(0));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Reader B")));
        QCOMPARE(events->enumerate(), PYRESULT(PY_OK));

        QVERIFY(registered("Reader A"));
        QVERIFY(registered("Reader C"));
        // A reader whose state is unknown is still watched for what comes.
        QCOMPARE(registered("Reader B"), failingCall == "fake_fail_state");
        // The certificate report outlives the failure, so notices still come.
        QVERIFY(events->hasCertRegistrationBuffer());
        QCOMPARE(loaded("Reader A"), 1);
        QCOMPARE(loaded("Reader C"), 1);
        // A reader that cannot say it holds a token is not handled as one.
        QCOMPARE(loaded("Reader B"), failingCall == "fake_fail_register" ? 1 : 0);
    }

    void callbacksGetTheReaderNameAndNothingAfterExit() {
        Recorder recorder;
        auto events = makeEvents(recorder, std::chrono::milliseconds(0));
        QCOMPARE(events->enumerate(), PYRESULT(PY_OK));
        const auto before = recorder.snapshot().size();
        for (const char* reader : {"Reader A", "Reader B", "Reader C"}) {
            QCOMPARE(fire(reader, true), 0);  // -2 would mean a context other than the name
            QCOMPARE(recorder.readersOf(WM_SET_READER).last(), QByteArray(reader));
        }
        QVERIFY(recorder.snapshot().size() > before);

        events->shutdown();
        QCOMPARE(hook<int (*)()>("fake_null_registrations")(), 0);
        const auto atExit = recorder.snapshot().size();
        QCOMPARE(fire("Reader A", true), 0);
        QCOMPARE(fire("Reader B", false), 0);
        // Once the events object is gone the library may still call; the
        // context it holds must still be the name, and nothing happens.
        events.reset();
        QCOMPARE(fire("Reader C", true), 0);
        QCOMPARE(fire("Reader C", false), 0);
        QCOMPARE(recorder.snapshot().size(), atExit);
    }

    // Notice mode 0 posts no notice, but the arrival opens the URL list; a
    // removal while the arrival still waits must close it again.
    void removalClosesWhatItsArrivalOpened() {
        QVERIFY(pylon::ini::writeProfileString(dir_.filePath(QStringLiteral("URLSet.ini")),
                                               "Setting", "SetEvent", "1"));
        hook<void (*)(int32_t)>("fake_set_msn_type")(0);
        Recorder recorder;
        // Long enough that the removal lands in the arrival's second wait.
        const auto events = makeEvents(recorder, std::chrono::milliseconds(2000));
        QCOMPARE(fire("Reader A", true), -1);  // nothing registered yet
        hook<void (*)(int)>("fake_set_present")(0);
        QCOMPARE(events->enumerate(), PYRESULT(PY_OK));
        QVERIFY(recorder.snapshot().empty());
        hook<void (*)(int)>("fake_set_present")(1);

        QCOMPARE(fire("Reader C", true), 0);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.has(WM_URL_ACTION, kOpenUrlList), 20000);
        QCOMPARE(fire("Reader C", false), 0);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.has(WM_URL_ACTION, kCloseListedWindows), 20000);
        QVERIFY(!recorder.has(WM_SHOW_NOTICE, kNoticeRemoved));
        events->shutdown();
    }

    // Each removal sends the browser one step: closing the listed pages
    // (which then forgets the SSL state) when the list is on, else only the
    // forgetting.
    void removalSendsOneBrowserStep_data() {
        QTest::addColumn<QByteArray>("setEvent");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("otherStep");
        QTest::newRow("list on") << QByteArray("1") << kCloseListedWindows << kForgetSession;
        QTest::newRow("list off") << QByteArray("0") << kForgetSession << kCloseListedWindows;
    }

    void removalSendsOneBrowserStep() {
        QFETCH(QByteArray, setEvent);
        QFETCH(int, step);
        QFETCH(int, otherStep);
        QVERIFY(pylon::ini::writeProfileString(dir_.filePath(QStringLiteral("URLSet.ini")),
                                               "Setting", "SetEvent", setEvent));
        hook<void (*)(int32_t)>("fake_set_msn_type")(0);
        Recorder recorder;
        const auto events = makeEvents(recorder, std::chrono::milliseconds(0));
        QCOMPARE(events->enumerate(), PYRESULT(PY_OK));
        QCOMPARE(fire("Reader A", false), 0);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.has(WM_URL_ACTION, step), 20000);
        events->shutdown();
        int steps = 0;
        for (const auto& posted : recorder.snapshot()) {
            steps += posted.type == WM_URL_ACTION && posted.param != kOpenUrlList;
        }
        QCOMPARE(steps, 1);
        QVERIFY(!recorder.has(WM_URL_ACTION, otherStep));
    }

    // The browser's profile is prepared before a token's certificates are
    // registered, so the registration can list the module in it.
    void browserProfilePreparedBeforeRegistration() {
        Recorder recorder;
        std::atomic<int> calls{0};
        std::atomic<int> loadedBefore{-1};
        pylon::DeviceEvents::Options options{dir_.filePath(QStringLiteral("URLSet.ini")),
                                             std::chrono::milliseconds(0)};
        options.beforeRegistration = [&] {
            if (calls++ == 0) {
                loadedBefore = loaded("Reader A") + loaded("Reader B") + loaded("Reader C");
            }
        };
        const auto events = pylon::DeviceEvents::create(api_, recorder.sink(), options);
        QCOMPARE(events->enumerate(), PYRESULT(PY_OK));
        events->shutdown();
        QCOMPARE(loadedBefore.load(), 0);
        // Once per registration of each present reader.
        QCOMPARE(calls.load(), loaded("Reader A") + loaded("Reader B") + loaded("Reader C"));
    }

    // The exit waits for token work a bounded time: a job stuck in a library
    // call is left (the tool then ends without unloading), one that ends in
    // time is joined.
    void workerStopIsBounded() {
        {
            pylon::EventWorker worker;
            std::atomic<bool> ran{false};
            QVERIFY(worker.post([&ran] { ran = true; }));
            QTRY_VERIFY(ran.load());
            QVERIFY(worker.stop(std::chrono::milliseconds(5000)));
            QVERIFY(!worker.post([] {}));  // stopped: further work is dropped
        }
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        auto started = std::make_shared<std::atomic<bool>>(false);
        auto finished = std::make_shared<std::atomic<bool>>(false);
        {
            pylon::EventWorker worker;
            QVERIFY(worker.post([released, started, finished] {
                *started = true;
                released.wait();
                *finished = true;
            }));
            QTRY_VERIFY(started->load());
            QVERIFY(!worker.stop(std::chrono::milliseconds(100)));
            QVERIFY(!finished->load());
        }  // the worker goes while its thread still runs the job
        release.set_value();
        QTRY_VERIFY(finished->load());
    }
};

QTEST_GUILESS_MAIN(TestDeviceEvents)
#include "tst_deviceevents.moc"
