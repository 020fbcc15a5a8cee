// The PIN prompt closer on a private X server (no window manager, so a close
// reaches the window itself as WM_DELETE_WINDOW): this test is the client
// that owns the windows and sees which of them are asked to close.
#include "platform/x11windows.h"
#include "xsession.h"

#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

namespace {

const QByteArray kTitle = QByteArrayLiteral("Verify User PIN");

// Windows of one client, and the close requests they received.
class Client {
public:
    explicit Client(const QString& display) {
        connection_ = xcb_connect(display.toLatin1().constData(), nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        protocols_ = atom("WM_PROTOCOLS");
        deleteWindow_ = atom("WM_DELETE_WINDOW");
        netWmName_ = atom("_NET_WM_NAME");
        utf8_ = atom("UTF8_STRING");
    }
    ~Client() { xcb_disconnect(connection_); }
    bool isUp() const { return xcb_connection_has_error(connection_) == 0; }

    enum class Name { Plain, Utf8 };
    xcb_window_t create(const QByteArray& title, Name kind = Name::Plain) {
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, protocols_, XCB_ATOM_ATOM,
                            32, 1, &deleteWindow_);
        setTitle(window, title, kind);
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
        return window;
    }
    void setTitle(xcb_window_t window, const QByteArray& title, Name kind = Name::Plain) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window,
                            kind == Name::Utf8 ? netWmName_ : xcb_atom_t(XCB_ATOM_WM_NAME),
                            kind == Name::Utf8 ? utf8_ : xcb_atom_t(XCB_ATOM_STRING), 8,
                            uint32_t(title.size()), title.constData());
        xcb_flush(connection_);
    }
    // Windows asked to close so far.
    const std::set<xcb_window_t>& closeRequests() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == protocols_ && message->data.data32[0] == deleteWindow_) {
                    requests_.insert(message->window);
                }
            }
            std::free(event);
        }
        return requests_;
    }
    bool askedToClose(xcb_window_t window) { return closeRequests().count(window) > 0; }

private:
    xcb_atom_t atom(const char* name) {
        const auto cookie = xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
        const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return result;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_atom_t protocols_;
    xcb_atom_t deleteWindow_;
    xcb_atom_t netWmName_;
    xcb_atom_t utf8_;
    std::set<xcb_window_t> requests_;
};

}  // namespace

class TestX11Watch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // However the prompt comes (there before the closer, made after it,
    // renamed into it, or named in UTF-8 only), it is asked to close; windows
    // of other titles, including a longer title that starts the same, never.
    void closesThePromptAndNothingElse_data() {
        QTest::addColumn<QByteArray>("how");
        QTest::newRow("there before") << QByteArray("before");
        QTest::newRow("made after") << QByteArray("after");
        QTest::newRow("renamed into it") << QByteArray("renamed");
        QTest::newRow("UTF-8 name only") << QByteArray("utf8");
    }
    void closesThePromptAndNothingElse() {
        QFETCH(QByteArray, how);
        XSession x(false);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        Client client(x.display());
        QVERIFY(client.isUp());
        const xcb_window_t other = client.create(kTitle + " (not it)");
        const xcb_window_t untitled = client.create({});
        xcb_window_t prompt = 0;
        if (how == "before") {
            prompt = client.create(kTitle);
        }

        const int periodMs = 200;
        pylon::X11WindowCloser closer(x.display().toLatin1(), kTitle, periodMs);
        QVERIFY(closer.watching());
        if (how == "after") {
            prompt = client.create(kTitle);
        } else if (how == "renamed") {
            prompt = client.create("Something else");
            QTest::qWait(2 * periodMs);
            QVERIFY(!client.askedToClose(prompt));
            client.setTitle(prompt, kTitle);
        } else if (how == "utf8") {
            prompt = client.create(kTitle, Client::Name::Utf8);
        }

        QTRY_VERIFY_WITH_TIMEOUT(client.askedToClose(prompt), 10000);
        // The others stay untouched for a few periods more.
        QTest::qWait(3 * periodMs);
        QVERIFY(!client.askedToClose(other));
        QVERIFY(!client.askedToClose(untitled));
        QCOMPARE(client.closeRequests().size(), std::size_t(1));
    }

    // A prompt renamed before its period is over is left alone.
    void aRenamedPromptIsSpared() {
        XSession x(false);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        Client client(x.display());
        QVERIFY(client.isUp());
        const int periodMs = 1500;
        pylon::X11WindowCloser closer(x.display().toLatin1(), kTitle, periodMs);
        QVERIFY(closer.watching());
        const xcb_window_t spared = client.create(kTitle);
        client.setTitle(spared, "Renamed");
        const xcb_window_t prompt = client.create(kTitle);
        QTRY_VERIFY_WITH_TIMEOUT(client.askedToClose(prompt), 10000);
        QVERIFY(!client.askedToClose(spared));
    }

    void withoutADisplayItWatchesNothing() {
        pylon::X11WindowCloser closer(QByteArray(":99999"), kTitle, 100);
        QVERIFY(!closer.watching());
    }
};

QTEST_GUILESS_MAIN(TestX11Watch)
#include "tst_x11watch.moc"
