/*
 * Sends each BiDi command as compact JSON with a fresh id, then reads messages until the one
 * carrying that id arrives, all under one deadline taken from the call's timeout.
 */
#include "bidiconnection.h"

#include <QDeadlineTimer>
#include <QJsonDocument>

namespace pylon {

bool BidiConnection::connectTo(uint16_t port, int timeoutMs) {
    return socket_.connectTo(port, "/session", timeoutMs);
}

std::optional<QJsonObject> BidiConnection::call(const QString& method, const QJsonObject& params,
                                                int timeoutMs, QString* error) {
    const QDeadlineTimer deadline(timeoutMs);
    const int id = nextId_++;
    const QJsonObject command{{"id", id}, {"method", method}, {"params", params}};
    if (!socket_.sendText(QJsonDocument(command).toJson(QJsonDocument::Compact), timeoutMs)) {
        if (error) {
            *error = QStringLiteral("connection lost");
        }
        return std::nullopt;
    }
    while (!deadline.hasExpired()) {
        // Each receive gets only what remains of the overall deadline, so events that are skipped
        // cannot stretch the call past timeoutMs.
        const auto message = socket_.receive(int(std::max<qint64>(0, deadline.remainingTime())));
        if (!message) {
            break;
        }
        const QJsonObject answer = QJsonDocument::fromJson(*message).object();
        // toInt(-1) means a message without a numeric id never matches, since ids start at 1.
        if (answer.value(QStringLiteral("id")).toInt(-1) != id) {
            continue;  // an event, an answer nobody waits for, or garbage
        }
        if (answer.value(QStringLiteral("type")).toString() == QLatin1String("success")) {
            return answer.value(QStringLiteral("result")).toObject();
        }
        if (error) {
            *error = answer.value(QStringLiteral("error")).toString() + QStringLiteral(": ") +
                     answer.value(QStringLiteral("message")).toString();
        }
        return std::nullopt;
    }
    // The loop ends either on a closed socket or on a receive that timed out; isOpen tells the two
    // apart.
    if (error) {
        *error = socket_.isOpen() ? QStringLiteral("no answer in time")
                                  : QStringLiteral("connection lost");
    }
    return std::nullopt;
}

}  // namespace pylon
