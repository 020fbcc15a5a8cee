// The pieces that drive a browser without a browser: the loopback WebSocket
// against a scripted server (frames split, fragmented, masked, closed), the
// BiDi answers matched by id, the private Firefox profile's prefs and the
// choice of the desktop's default browser.
#include "fakewebsocketserver.h"
#include "loopbacknetwork.h"

#include "browser/bidiconnection.h"
#include "browser/browsersettings.h"
#include "browser/defaultbrowser.h"
#include "browser/firefoxbrowser.h"
#include "browser/firefoxprofile.h"
#include "browser/loopbackwebsocket.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Frame = FakeWebSocketServer::Frame;
using Handshake = FakeWebSocketServer::Handshake;

// Lets these enums serve as test data columns.
Q_DECLARE_METATYPE(Handshake)
Q_DECLARE_METATYPE(pylon::BrowserKind)

namespace {

// An unmasked server frame. first is the FIN bit plus the opcode: 0x81 is a final text frame, 0x01
// starts a fragmented one, 0x00 and 0x80 continue and end it, and 0x89 and 0x88 are a ping and a
// close.
QByteArray text(uint8_t first, const QByteArray& payload) {
    return FakeWebSocketServer::frame(first, payload);
}

// Repeats a to z, so content and order both show in a comparison: filled(28) is the alphabet
// followed by "ab".
QByteArray filled(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = char('a' + i % 26);
    }
    return bytes;
}

// "opcode:payload" for each frame, to compare in one go.
QByteArrayList describe(const QList<Frame>& frames) {
    // A close frame carrying two bytes thus reads "8:" followed by those bytes.
    QByteArrayList out;
    for (const Frame& frame : frames) {
        out << QByteArray::number(frame.opcode) + ':' + frame.payload;
    }
    return out;
}

void writeFile(const QString& path, const QByteArray& content) {
    // Creates the parent directories first, as the profile and desktop-entry paths below need.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // Empty when the file cannot be read.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestBrowserDriving : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- the WebSocket ----

    void receivesWhatTheServerSends_data() {
        QTest::addColumn<QByteArray>("script");        // server frames, raw
        QTest::addColumn<int>("pieceSize");            // written this many bytes at a time
        QTest::addColumn<QByteArrayList>("messages");  // what the client gets
        QTest::addColumn<QByteArrayList>("replies");   // frames the client sends back
        QTest::addColumn<bool>("stillOpen");
        // The two-byte close payload the client is expected to send when the test closes it, so
        // the rows that stay open end with it.
        const QByteArray normal("\x03\xe8", 2);
        const QByteArrayList closeReply{"8:" + normal};
        QTest::newRow("one frame")
            << text(0x81, "hello") << 4096 << QByteArrayList{"hello"} << closeReply << true;
        // 300 bytes need the 16-bit length form, and writing one byte at a time makes the client
        // rebuild the header across reads.
        QTest::newRow("16-bit length, byte by byte")
            << text(0x81, filled(300)) << 1 << QByteArrayList{filled(300)} << closeReply << true;
        // 70000 bytes need the 64-bit form. Pieces of 4093 bytes make piece edges fall inside the
        // payload, away from round sizes.
        QTest::newRow("64-bit length, in pieces")
            << text(0x81, filled(70000)) << 4093 << QByteArrayList{filled(70000)} << closeReply
            << true;
        QTest::newRow("two messages in one write")
            << text(0x81, "a") + text(0x81, "b") << 4096 << QByteArrayList{"a", "b"} << closeReply
            << true;
        // A text message in three fragments with a ping between them delivers "hello" once. The
        // ping is answered with a pong (opcode 10) carrying the same payload, before the close the
        // test sends.
        QTest::newRow("fragments with a ping between")
            << text(0x01, "hel") + text(0x89, "p!") + text(0x00, "l") + text(0x80, "o") << 3
            << QByteArrayList{"hello"} << QByteArrayList{"10:p!", "8:" + normal} << true;
        // The client echoes the server's close with the same payload and is then closed, after
        // delivering the message that came before it.
        QTest::newRow("close from the server")
            << text(0x81, "last") + text(0x88, "\x03\xe9") << 4096 << QByteArrayList{"last"}
            << QByteArrayList{"8:\x03\xe9"} << false;
        // Each row from here on breaks a framing rule. The client then delivers nothing, sends
        // nothing back, not even a close, and is closed.
        QTest::newRow("masked frame from the server")
            << FakeWebSocketServer::frame(0x81, "x", true) << 4096 << QByteArrayList{}
            << QByteArrayList{} << false;
        QTest::newRow("continuation without a start")
            << text(0x80, "x") << 4096 << QByteArrayList{} << QByteArrayList{} << false;
        QTest::newRow("new message inside a fragmented one")
            << text(0x01, "x") + text(0x81, "y") << 4096 << QByteArrayList{} << QByteArrayList{}
            << false;
        // 0xC1 is a final text frame with a reserved bit set.
        QTest::newRow("reserved bit")
            << text(0xC1, "x") << 4096 << QByteArrayList{} << QByteArrayList{} << false;
        // A ping without FIN: control frames may not be fragmented.
        QTest::newRow("fragmented ping")
            << text(0x09, "x") << 4096 << QByteArrayList{} << QByteArrayList{} << false;
    }
    void receivesWhatTheServerSends() {
        QFETCH(QByteArray, script);
        QFETCH(int, pieceSize);
        QFETCH(QByteArrayList, messages);
        QFETCH(QByteArrayList, replies);
        QFETCH(bool, stillOpen);
        FakeWebSocketServer server;
        QList<Frame> received;
        // The script writes the raw bytes, then records every frame the client sends until the
        // stream ends or 10 s pass.
        server.serve([&](int fd) {
            FakeWebSocketServer::writeInPieces(fd, script, pieceSize);
            while (const auto frame = FakeWebSocketServer::readFrame(fd)) {
                received << *frame;
            }
        });
        pylon::LoopbackWebSocket socket;
        QVERIFY(socket.connectTo(server.port(), "/session", 10000));
        QByteArrayList got;
        for (qsizetype i = 0; i < messages.size(); ++i) {
            const auto message = socket.receive(10000);
            QVERIFY(message);
            got << *message;
        }
        QCOMPARE(got, messages);
        // A closed socket must also fail the next receive.
        if (!stillOpen) {
            QVERIFY(!socket.receive(10000));
        }
        QCOMPARE(socket.isOpen(), stillOpen);
        socket.close();
        server.join();
        QCOMPARE(describe(received), replies);
        // Every client frame must be masked and unfragmented.
        for (const Frame& frame : received) {
            QVERIFY(frame.masked && frame.fin);
        }
    }

    void sentMessagesArriveWholeAndMasked_data() {
        QTest::addColumn<qsizetype>("size");
        // The sizes straddle the length forms: 125 is the last one-byte length, 126 the first
        // 16-bit one, 65535 the last 16-bit one and 65536 the first 64-bit one; 0 is an empty
        // message.
        for (qsizetype size : {0, 125, 126, 65535, 65536, 200000}) {
            QTest::addRow("%lld bytes", qlonglong(size)) << size;
        }
    }
    void sentMessagesArriveWholeAndMasked() {
        QFETCH(qsizetype, size);
        FakeWebSocketServer server;
        std::optional<Frame> frame;
        // The server reads one frame and sends its payload back unmasked, so both directions are
        // checked at each size.
        server.serve([&](int fd) {
            frame = FakeWebSocketServer::readFrame(fd);
            if (frame) {
                FakeWebSocketServer::writeInPieces(fd, text(0x81, frame->payload), 65536);
            }
        });
        pylon::LoopbackWebSocket socket;
        QVERIFY(socket.connectTo(server.port(), "/", 10000));
        QVERIFY(socket.sendText(filled(size), 10000));
        const auto echo = socket.receive(10000);
        server.join();
        QVERIFY(frame);
        QVERIFY(frame->masked && frame->fin);
        QCOMPARE(frame->opcode, uint8_t(1));
        QCOMPARE(frame->payload, filled(size));
        QVERIFY(echo);
        QCOMPARE(*echo, filled(size));
    }

    // A server that writes its last messages and hangs up without a close
    // frame (a browser quitting): what arrived before the end is still read.
    void messagesBeforeTheEndOfStreamAreKept() {
        FakeWebSocketServer server;
        server.serve([](int fd) {
            // One piece holds both frames, so they go out in one write, and then the connection
            // ends.
            FakeWebSocketServer::writeInPieces(fd, text(0x81, "first") + text(0x81, filled(60000)),
                                               1 << 20);
        });
        pylon::LoopbackWebSocket socket;
        QVERIFY(socket.connectTo(server.port(), "/", 10000));
        // Joining first ensures the end of stream has already happened before anything is
        // received.
        server.join();  // everything written and the connection ended
        const auto first = socket.receive(10000);
        QVERIFY(first);
        QCOMPARE(*first, QByteArray("first"));
        const auto second = socket.receive(10000);
        QVERIFY(second);
        QCOMPARE(*second, filled(60000));
        // After the buffered messages, the end of stream makes receive fail and leaves the socket
        // closed.
        QVERIFY(!socket.receive(1000));
        QVERIFY(!socket.isOpen());
    }

    void badHandshakesAreRefusedInTime_data() {
        QTest::addColumn<Handshake>("handshake");
        QTest::newRow("wrong accept key") << Handshake::WrongAccept;
        QTest::newRow("not switching protocols") << Handshake::NotSwitching;
        QTest::newRow("closed at once") << Handshake::CloseAtOnce;
        QTest::newRow("never answers") << Handshake::Silent;
    }
    void badHandshakesAreRefusedInTime() {
        QFETCH(Handshake, handshake);
        FakeWebSocketServer server;
        server.serve([](int) {}, handshake);
        pylon::LoopbackWebSocket socket;
        // Each bad reply, or no reply at all, must fail within the 1000 ms bound. A socket that
        // never opened must refuse to send.
        QVERIFY(!socket.connectTo(server.port(), "/session", 1000));
        QVERIFY(!socket.isOpen());
        QVERIFY(!socket.sendText("x", 100));
        socket.close();  // the silent server's wait ends with the connection
        server.join();
    }

    void nobodyListeningFailsAtOnce() {
        uint16_t port;
        {
            // Its destructor closes the listener, so nothing listens on the port any more.
            FakeWebSocketServer gone;
            port = gone.port();
        }
        pylon::LoopbackWebSocket socket;
        QVERIFY(!socket.connectTo(port, "/", 10000));
    }

    // ---- BiDi ----

    // An answer is matched by its id: events and other answers before it are
    // skipped; an error answer and silence give nothing.
    void bidiAnswersAreMatchedById() {
        FakeWebSocketServer server;
        QList<QJsonObject> commands;
        server.serve([&](int fd) {
            // Answers are sent in 7-byte pieces, so each JSON message arrives spread over many
            // reads.
            const auto answer = [fd](const QJsonObject& object) {
                FakeWebSocketServer::writeInPieces(
                    fd, text(0x81, QJsonDocument(object).toJson(QJsonDocument::Compact)), 7);
            };
            while (const auto frame = FakeWebSocketServer::readFrame(fd)) {
                // A close or other non-text frame from the client ends the script.
                if (frame->opcode != 1) {
                    break;
                }
                const QJsonObject command = QJsonDocument::fromJson(frame->payload).object();
                commands << command;
                const int id = command.value("id").toInt();
                const QString method = command.value("method").toString();
                // Before the real answer come an event, an answer with another id, and a text
                // frame that is not JSON; call must skip all three.
                if (method == "session.new") {
                    answer({{"type", "event"},
                            {"method", "log.entryAdded"},
                            {"params", QJsonObject()}});
                    answer({{"type", "success"},
                            {"id", id + 100},
                            {"result", QJsonObject{{"wrong", 1}}}});
                    FakeWebSocketServer::writeInPieces(fd, text(0x81, "not json"), 64);
                    answer({{"type", "success"},
                            {"id", id},
                            {"result", QJsonObject{{"sessionId", "s1"}}}});
                } else if (method == "session.status") {
                    // The error answer turns into "error: message" in the caller's error string.
                    answer({{"type", "error"},
                            {"id", id},
                            {"error", "session not created"},
                            {"message", "Maximum number of active sessions"}});
                }  // anything else: no answer
            }
        });
        pylon::BidiConnection bidi;
        QVERIFY(bidi.connectTo(server.port(), 10000));
        const auto session = bidi.call("session.new", {{"capabilities", QJsonObject()}}, 10000);
        QVERIFY(session);
        QCOMPARE(session->value("sessionId").toString(), QStringLiteral("s1"));
        QString error;
        // Status gets an error answer, so call returns nothing and fills error.
        QVERIFY(!bidi.call("session.status", {}, 10000, &error));
        QCOMPARE(error, QStringLiteral("session not created: Maximum number of active sessions"));
        // getTree gets no answer at all: after 300 ms call gives up with its timeout message, yet
        // the connection stays open.
        QVERIFY(!bidi.call("browsingContext.getTree", {}, 300, &error));
        QCOMPARE(error, QStringLiteral("no answer in time"));
        QVERIFY(bidi.isOpen());
        bidi.close();
        server.join();
        // Three commands arrived: the parameters were sent as given and each call had its own id.
        QCOMPARE(commands.size(), 3);
        QCOMPARE(commands[0].value("params").toObject().value("capabilities"),
                 QJsonValue(QJsonObject()));
        QVERIFY(commands[0].value("id").toInt() != commands[1].value("id").toInt());
    }

    // ---- Firefox over BiDi, against a stand-in ----

    // A stand-in "firefox" says the port of a scripted agent. Opening takes
    // the session first, uses the window Firefox starts with for the first
    // address and a new window for the next, in order; closing goes through
    // the protocol, except for the last page, which Firefox would not close:
    // the browser ends instead; the SSL-state step deletes cookies while a
    // page is left; a session someone else holds means the browser is not used.
    void drivesFirefoxOverBidi_data() {
        QTest::addColumn<bool>("sessionFree");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("session ours")
            << true
            << QStringList{"session.new",
                           "browsingContext.getTree",
                           "browsingContext.navigate first https://a.test/1",
                           "browsingContext.create window",
                           "browsingContext.navigate w1 https://a.test/2",
                           "browsingContext.getTree",
                           "browsingContext.getTree",
                           "browsingContext.close first",
                           "storage.deleteCookies",
                           "browsingContext.getTree",
                           "browsingContext.getTree",
                           "browser.close"};
        QTest::newRow("session taken") << false << QStringList{"session.new"};
    }
    void drivesFirefoxOverBidi() {
        // The stand-in plays Firefox: it runs where a real one could reach
        // only loopback, like every browser a suite starts.
        PYLON_SKIP_OUTSIDE_LOOPBACK_ONLY_NETWORK();
        QFETCH(bool, sessionFree);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        FakeWebSocketServer agent;
        QStringList commands;
        agent.serve([&](int fd) {
            // The agent's model of Firefox: one starting context "first". Navigate sets a
            // context's URL, create adds w1, w2 and so on, close removes a context unless it is
            // the last one, and getTree lists them in order.
            QList<QPair<QString, QString>> contexts{{"first", "about:blank"}};
            int windows = 0;
            while (const auto frame = FakeWebSocketServer::readFrame(fd)) {
                if (frame->opcode != 1) {
                    break;
                }
                const QJsonObject command = QJsonDocument::fromJson(frame->payload).object();
                const QString method = command.value("method").toString();
                const QJsonObject params = command.value("params").toObject();
                QString line = method;
                QJsonObject result;
                if (method == "browsingContext.navigate") {
                    line += ' ' + params.value("context").toString() + ' ' +
                            params.value("url").toString();
                    for (auto& context : contexts) {
                        if (context.first == params.value("context").toString()) {
                            context.second = params.value("url").toString();
                        }
                    }
                } else if (method == "browsingContext.create") {
                    line += ' ' + params.value("type").toString();
                    contexts.append({"w" + QString::number(++windows), "about:blank"});
                    result.insert("context", contexts.last().first);
                } else if (method == "browsingContext.close") {
                    line += ' ' + params.value("context").toString();
                    // As Firefox: the very last tab is never closed.
                    if (contexts.size() > 1) {
                        contexts.removeIf([&](const auto& c) {
                            return c.first == params.value("context").toString();
                        });
                    }
                } else if (method == "browsingContext.getTree") {
                    QJsonArray tree;
                    for (const auto& [id, url] : contexts) {
                        tree.append(QJsonObject{{"context", id}, {"url", url}});
                    }
                    result.insert("contexts", tree);
                }
                // Each command is logged as its method plus the context, type or URL it named, for
                // comparison with expected.
                commands << line;
                QJsonObject answer{
                    {"id", command.value("id")}, {"type", "success"}, {"result", result}};
                // When the session is taken, session.new gets the error answer instead of success.
                if (method == "session.new" && !sessionFree) {
                    answer = {{"id", command.value("id")},
                              {"type", "error"},
                              {"error", "session not created"},
                              {"message", "Maximum number of active sessions"}};
                }
                FakeWebSocketServer::writeInPieces(
                    fd, text(0x81, QJsonDocument(answer).toJson(QJsonDocument::Compact)), 4096);
            }
        });
        const QString program = dir.filePath("bin/firefox");
        writeFile(program,
                  "#!/bin/sh\necho \"$@\" > \"$0.args\"\n"
                  // the network interfaces the browser would see
                  "sed -n 's/^ *\\([^ :]*\\):.*/\\1/p' /proc/self/net/dev > \"$0.net\"\n"
                  "echo \"WebDriver BiDi listening on ws://127.0.0.1:" +
                      QByteArray::number(agent.port()) + "\" >&2\nexec sleep 60\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        pylon::BrowserSettings settings;
        settings.program = program;
        settings.profileDir = dir.filePath("profile");
        {
            // The FirefoxBrowser is destroyed at the end of this block, before agent.join, so its
            // connection is gone when the agent's loop waits for the next frame.
            pylon::FirefoxBrowser firefox(settings);
            firefox.open("https://a.test/1");
            if (sessionFree) {
                firefox.open("https://a.test/2");
                QVERIFY(firefox.processId() > 0);
                const std::vector<pylon::BrowserPage> pages = firefox.pages();
                QCOMPARE(pages.size(), size_t(2));
                QCOMPARE(pages[1].url, QStringLiteral("https://a.test/2"));
                firefox.closePage(pages[0].id);
                firefox.forgetSession();  // a page is left: the browser stays
                QVERIFY(firefox.processId() > 0);
                firefox.closePage(pages[1].id);  // the last one: the browser ends
                firefox.forgetSession();
                QCOMPARE(firefox.processId(), qint64(0));
            } else {
                // A refused session leaves no browser running, and nothing beyond session.new was
                // sent.
                QCOMPARE(firefox.processId(), qint64(0));
            }
        }
        agent.join();
        QCOMPARE(commands, expected);
        QCOMPARE(
            readFile(program + ".args").trimmed(),
            "--profile " + settings.profileDir.toUtf8() + " --no-remote --remote-debugging-port 0");
        QVERIFY(readFile(settings.profileDir + "/user.js").contains("remote.prefs.recommended"));
        QCOMPARE(readFile(program + ".net").trimmed(), QByteArray("lo"));
    }

    // ---- the private Firefox profile ----

    void profileKeepsOtherLinesAndSetsOursOnce() {
        QTemporaryDir dir;
        const QString profile = dir.filePath("cache/pylon/firefox-profile");
        // An existing user.js holds an unrelated pref and ours with a different value.
        writeFile(profile + "/user.js",
                  "user_pref(\"app.update.enabled\", false);\n"
                  "user_pref(\"remote.prefs.recommended\", true);\n");
        // Run twice so that repeating the preparation adds nothing.
        QVERIFY(pylon::PrepareFirefoxProfile(profile));
        QVERIFY(pylon::PrepareFirefoxProfile(profile));
        const QByteArray prefs = readFile(profile + "/user.js");
        QVERIFY(prefs.contains("user_pref(\"app.update.enabled\", false);\n"));
        // The unrelated line is kept, while ours appears once with the wanted value. The profile
        // directory must not be readable by group or others.
        QCOMPARE(prefs.count("remote.prefs.recommended"), 1);
        QVERIFY(prefs.contains("user_pref(\"remote.prefs.recommended\", false);\n"));
        QCOMPARE(QFile::permissions(profile) & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
    }

    // ---- the default browser ----

    void defaultBrowserComesFromTheDesktop_data() {
        QTest::addColumn<QByteArray>("configList");   // $XDG_CONFIG_HOME/mimeapps.list
        QTest::addColumn<QByteArray>("desktopList");  // $XDG_CONFIG_HOME/test-mimeapps.list
        QTest::addColumn<QString>("expected");        // desktop entry name, or empty
        // In each row a handler is used only when its .desktop file exists, and the result is the
        // program from its Exec line.
        const QByteArray https = "[Default Applications]\nx-scheme-handler/https=";
        QTest::newRow("https handler") << https + "ff.desktop\n" << QByteArray() << "ff";
        QTest::newRow("first entry that exists") << https + "missing.desktop;cr.desktop;\n"
                                                 << QByteArray() << "cr";
        QTest::newRow("http when https has none")
            << QByteArray("[Default Applications]\nx-scheme-handler/http=cr.desktop\n")
            << QByteArray() << "cr";
        // XDG_CURRENT_DESKTOP "Test" selects test-mimeapps.list, which wins over the general list.
        QTest::newRow("the desktop's own list first") << https + "cr.desktop\n"
                                                      << https + "ff.desktop\n"
                                                      << "ff";
        // Added Associations alone name no default, so there is no program.
        QTest::newRow("only added associations")
            << QByteArray("[Added Associations]\nx-scheme-handler/https=ff.desktop\n")
            << QByteArray() << "";
        QTest::newRow("entry missing") << https + "missing.desktop\n" << QByteArray() << "";
    }
    void defaultBrowserComesFromTheDesktop() {
        QFETCH(QByteArray, configList);
        QFETCH(QByteArray, desktopList);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QByteArray root = dir.path().toUtf8();
        // Every XDG lookup is pointed into the temporary directory, so the machine's own
        // associations and entries cannot decide the result.
        const QList<QPair<QByteArray, QByteArray>> env{{"XDG_CONFIG_HOME", root + "/config"},
                                                       {"XDG_CONFIG_DIRS", root + "/etc"},
                                                       {"XDG_DATA_HOME", root + "/data"},
                                                       {"XDG_DATA_DIRS", root + "/share"},
                                                       {"XDG_CURRENT_DESKTOP", "Test"}};
        QList<QPair<QByteArray, QByteArray>> saved;
        for (const auto& [name, value] : env) {
            saved.append({name, qgetenv(name.constData())});
            qputenv(name.constData(), value);
        }
        const auto restore = qScopeGuard([&saved] {
            for (const auto& [name, value] : saved) {
                // A variable that was unset before (null) is unset again rather than set to empty.
                value.isNull() ? qunsetenv(name.constData()) : qputenv(name.constData(), value);
            }
        });
        // ff.desktop lies in an XDG_DATA_DIRS directory and cr.desktop in XDG_DATA_HOME. The
        // quoted program path with a space must come back whole, without the %u field code. The
        // Exec of the desktop action must be ignored.
        writeFile(dir.filePath("share/applications/ff.desktop"),
                  "[Desktop Entry]\nName=F\nExec=\"/opt/ff dir/ff\" %u\n[Desktop Action new]\n"
                  "Exec=/wrong\n");
        writeFile(dir.filePath("data/applications/cr.desktop"),
                  "[Desktop Entry]\nExec=/opt/cr %U\n");
        writeFile(dir.filePath("config/mimeapps.list"), configList);
        if (!desktopList.isEmpty()) {
            writeFile(dir.filePath("config/test-mimeapps.list"), desktopList);
        }
        const QString program = pylon::DefaultWebBrowserProgram();
        QCOMPARE(program, expected == "ff"   ? QStringLiteral("/opt/ff dir/ff")
                          : expected == "cr" ? QStringLiteral("/opt/cr")
                                             : QString());
    }

    void kindsOfPrograms_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<pylon::BrowserKind>("kind");
        // The kind comes from the program's file name: firefox and firefox-esr count as Firefox,
        // while "firefoxy" is only similar and counts as Other. An empty program is None.
        QTest::newRow("firefox-esr")
            << "/usr/lib/firefox-esr/firefox-esr" << pylon::BrowserKind::Firefox;
        QTest::newRow("firefox") << "firefox" << pylon::BrowserKind::Firefox;
        QTest::newRow("chromium") << "/usr/lib/chromium/chromium" << pylon::BrowserKind::Chromium;
        QTest::newRow("firefoxish") << "/opt/firefoxy" << pylon::BrowserKind::Other;
        QTest::newRow("none") << "" << pylon::BrowserKind::None;
    }
    void kindsOfPrograms() {
        QFETCH(QString, program);
        QFETCH(pylon::BrowserKind, kind);
        QCOMPARE(pylon::BrowserSettings::kindOf(program), kind);
    }
};

// The stand-ins it starts play browsers; in the loopback-only network even a
// real one put in their place could reach nothing else.
PYLON_LOOPBACK_ONLY_MAIN(TestBrowserDriving)
#include "tst_browserdriving.moc"
