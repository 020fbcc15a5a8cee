/*
 * Acts as a browser at the other end of a pipe pair. It reads NUL-terminated JSON requests from
 * descriptor 3 and writes NUL-terminated answers and events to descriptor 4. FAKE_BROWSER_MODE
 * picks the behaviour: die at the first request, stay silent, flood events, send broken frames, or
 * by default answer each call after an event. Every argument and call is appended to the file
 * named by FAKE_BROWSER_LOG.
 */
#include "fakebrowser.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

#include <thread>

namespace {

void logLine(const QByteArray& line) {
    QFile log(qEnvironmentVariable("FAKE_BROWSER_LOG"));
    if (log.open(QIODevice::Append)) {
        log.write(line + '\n');
    }
}

void reply(const QByteArray& raw) {
    // The trailing NUL is the frame separator the reader splits on.
    const QByteArray framed = raw + '\0';
    qsizetype done = 0;
    while (done < framed.size()) {
        const ssize_t n = ::write(4, framed.constData() + done, size_t(framed.size() - done));
        // A short write is resumed where it stopped; an error or a zero write drops the rest of
        // the reply.
        if (n <= 0) {
            return;
        }
        done += n;
    }
}

}  // namespace

int runFakeBrowser(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        logLine("arg " + QByteArray(argv[i]));
    }
    const QByteArray mode = qgetenv("FAKE_BROWSER_MODE");
    const QJsonArray targets = QJsonDocument::fromJson(qgetenv("FAKE_BROWSER_TARGETS")).array();
    if (mode == "flood") {
        // Events without pause, never an answer, until the tool goes.
        std::thread([] {
            QByteArray burst;
            while (burst.size() < 65536) {
                burst += R"({"method":"Target.targetInfoChanged","params":{"targetInfo":{}}})";
                burst += '\0';
            }
            // Writes until the pipe fails, which happens once the other end closes.
            while (::write(4, burst.constData(), size_t(burst.size())) > 0) {
            }
        }).detach();
    }
    QByteArray inbox;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(3, chunk, sizeof chunk);
        if (n <= 0) {
            return 0;
        }
        inbox.append(chunk, n);
        qsizetype end;
        // A read may hold part of a message or several messages; only complete frames are taken,
        // and the rest waits in inbox.
        while ((end = inbox.indexOf('\0')) >= 0) {
            const QJsonObject message = QJsonDocument::fromJson(inbox.left(end)).object();
            inbox.remove(0, end + 1);
            const QString method = message.value("method").toString();
            logLine(
                "call " + method.toUtf8() + ' ' +
                QJsonDocument(message.value("params").toObject()).toJson(QJsonDocument::Compact));
            const int id = message.value("id").toInt();
            if (mode == "die") {
                return 1;
            }
            if (mode == "silent" || mode == "flood") {
                continue;
            }
            if (mode == "garbage") {
                // Sends a reply cut after result:, then non-JSON bytes, then a reply whose id
                // matches no request.
                reply("{\"id\":" + QByteArray::number(id) + ",\"result\":");
                reply("\xff\xfe not json");
                reply("{\"id\":" + QByteArray::number(id + 1000) + ",\"result\":{}}");
                continue;
            }
            QJsonObject result;
            if (method == QLatin1String("Target.getTargets")) {
                result.insert("targetInfos", targets);
            } else if (method == QLatin1String("Browser.close")) {
                // Browser.close gets no answer: the program ends at once.
                return 0;
            }
            // An event first, as a real browser may interleave them.
            reply(R"({"method":"Target.targetInfoChanged","params":{}})");
            reply(QJsonDocument(QJsonObject{{"id", id}, {"result", result}})
                      .toJson(QJsonDocument::Compact));
        }
    }
}
