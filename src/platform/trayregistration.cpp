/*
 * Confirms after the fact that the watcher actually took one of this process's tray items. check
 * reads the watcher's RegisteredStatusNotifierItems, and servicesIn reduces the entries to
 * distinct bus names. askOwners then accepts at once on a name carrying our pid, or else asks the
 * bus which process owns each name. All callbacks share the question_ counter: check and accept
 * each bump it, and any reply tagged with an older number is dropped. The
 * StatusNotifierItemRegistered signal feeds askOwners with the current number and no refusal, so
 * it can accept late but never refuse.
 */
#include "trayregistration.h"

#include "support/logging.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include <memory>

namespace pylon {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// A watcher lists a handful of items; more are not asked about.
constexpr qsizetype kMostServices = 64;

}  // namespace

TrayRegistration::TrayRegistration(int timeoutMs, QObject* parent)
    : QObject(parent), timeoutMs_(timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // A watcher that took our item after a refusal (or after an answer
        // that came too late) says so.
        bus.connect(kWatcherService, kWatcherPath, kWatcherService,
                    QStringLiteral("StatusNotifierItemRegistered"), this,
                    SLOT(onItemRegistered(QString)));
    }
}

QStringList TrayRegistration::servicesIn(const QStringList& registered) {
    QStringList services;
    for (const QString& entry : registered) {
        // Keeps the text before the first slash: ":1.42/StatusNotifierItem" gives ":1.42", while a
        // bare name stays whole. An entry starting with '/' gives an empty name and is skipped,
        // and duplicates are kept once.
        const QString service = entry.section(QLatin1Char('/'), 0, 0);
        if (!service.isEmpty() && !services.contains(service)) {
            services << service;
        }
    }
    return services;
}

bool TrayRegistration::isItemNameOf(const QString& service, qint64 pid) {
    // For pid 1234 the prefix is "org.kde.StatusNotifierItem-1234-"; the trailing dash keeps pid
    // 12 from matching the names of pid 123.
    return service.startsWith(QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(pid));
}

void TrayRegistration::check() {
    const int question = ++question_;
    QDBusMessage message = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    message << kWatcherService << QStringLiteral("RegisteredStatusNotifierItems");
    auto* call = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(message, timeoutMs_), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, question](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                if (question != question_) {
                    return;
                }
                const QDBusMessage reply = done->reply();
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                    // A reply with no arguments and no error has an empty message, so the warning
                    // then shows no reason.
                    refuse(reply.errorMessage());
                    return;
                }
                askOwners(
                    servicesIn(
                        reply.arguments().first().value<QDBusVariant>().variant().toStringList()),
                    question, true);
            });
}

void TrayRegistration::askOwners(const QStringList& services, int question, bool refuseIfNone) {
    const qint64 pid = QCoreApplication::applicationPid();
    // Names built from our pid settle it without any round trip.
    for (const QString& service : services) {
        if (isItemNameOf(service, pid)) {
            accept();
            return;
        }
    }
    // Only the first kMostServices names are asked. With none to ask there is nothing to wait for,
    // so the caller's refusal rule is applied here.
    const QStringList asked = services.mid(0, kMostServices);
    if (asked.isEmpty()) {
        if (refuseIfNone) {
            refuse(QString());
        }
        return;
    }
    // Answers still awaited; the first of ours settles it.
    auto remaining = std::make_shared<qsizetype>(asked.size());
    for (const QString& service : asked) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
        message << service;
        auto* call = new QDBusPendingCallWatcher(
            QDBusConnection::sessionBus().asyncCall(message, timeoutMs_), this);
        connect(call, &QDBusPendingCallWatcher::finished, this,
                [this, question, refuseIfNone, remaining, pid](QDBusPendingCallWatcher* done) {
                    done->deleteLater();
                    // Decremented before the staleness check, so dropped answers still count
                    // toward zero.
                    --*remaining;
                    if (question != question_) {
                        return;
                    }
                    const QDBusMessage reply = done->reply();
                    if (reply.type() == QDBusMessage::ReplyMessage &&
                        !reply.arguments().isEmpty() &&
                        qint64(reply.arguments().first().toUInt()) == pid) {
                        accept();
                    } else if (*remaining == 0 && refuseIfNone) {
                        refuse(QString());
                    }
                });
    }
}

void TrayRegistration::accept() {
    ++question_;  // settled: answers still on their way change nothing
    Q_EMIT accepted();
}

void TrayRegistration::refuse(const QString& why) {
    // refuse leaves question_ alone, so a later StatusNotifierItemRegistered that proves to be
    // ours can still emit accepted().
    qCWarning(lcTray).noquote() << "the StatusNotifierWatcher did not take the tray icon" << why;
    Q_EMIT refused();
}

void TrayRegistration::onItemRegistered(const QString& item) {
    // Someone else's item is no answer to a question of ours.
    askOwners(servicesIn({item}), question_, false);
}

}  // namespace pylon
