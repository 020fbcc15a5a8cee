/*
 * Shows notices through the desktop notification service over D-Bus, one notification per reader,
 * and turns a click on one into openRequested. While a Notify call for a reader is unanswered,
 * show only overwrites that reader's single waiting slot. The reply handler stores the returned id
 * and then sends the waiting notice, which therefore replaces the shown notification instead of
 * adding one. A failed call hands its text to the fallback.
 */
#include "desktopnotices.h"

#include "support/logging.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

namespace pylon {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kDefaultAction = QStringLiteral("default");

}  // namespace

QVariantMap notificationHints(NoticeKind kind, const QString& desktopEntry) {
    QVariantMap hints;
    // Names the application to the desktop, which may use it for icon and grouping.
    hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    switch (kind) {
        case NoticeKind::Inserted:
            hints.insert(QStringLiteral("category"), QStringLiteral("device.added"));
            // Transient notices may skip the notification history.
            hints.insert(QStringLiteral("transient"), true);
            break;
        case NoticeKind::Removed:
            hints.insert(QStringLiteral("category"), QStringLiteral("device.removed"));
            hints.insert(QStringLiteral("transient"), true);
            break;
        case NoticeKind::Certificate:
            // Follows an insertion; it is kept, as it may warn of an expiry.
            hints.insert(QStringLiteral("category"), QStringLiteral("device.added"));
            break;
    }
    return hints;
}

DesktopNotices::DesktopNotices(QDBusConnection bus, QString appName, QString summary,
                               Fallback fallback, QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      appName_(std::move(appName)),
      summary_(std::move(summary)),
      fallback_(std::move(fallback)) {
    // Receives ActionInvoked for every notification of the service. onActionInvoked keeps only ids
    // stored in ids_.
    bus_.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
}

void DesktopNotices::show(const QByteArray& reader, NoticeKind kind, const QString& text) {
    if (const auto busy = inFlight_.find(reader); busy != inFlight_.end()) {
        // Only the newest waiting notice is kept: of three notices shown during one call, the
        // first and third are sent.
        busy->second = Notice{kind, text};
        return;
    }
    send(reader, {kind, text});
}

void DesktopNotices::send(const QByteArray& reader, const Notice& notice) {
    // Marks the reader busy with nothing waiting before the call starts, so show queues from now
    // on instead of sending.
    inFlight_[reader].reset();
    QDBusMessage notify =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const auto known = ids_.find(reader);
    // Zero asks the service for a new notification; a stored id makes it replace that one in
    // place.
    const uint replaces = known == ids_.end() ? 0 : known->second;
    notify << appName_ << replaces << kDesktopEntry << summary_ << notice.text
           << QStringList{kDefaultAction, appName_} << notificationHints(notice.kind, kDesktopEntry)
           << int(-1);
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(notify, kAnswerMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, reader, text = notice.text](QDBusPendingCallWatcher* done) {
                // Deferred because the watcher is still emitting this signal.
                done->deleteLater();
                const QDBusPendingReply<uint> reply = *done;
                if (reply.isError()) {
                    qCInfo(lcTray) << "no desktop notification:" << reply.error().message()
                                   << "- the popup shows it";
                    if (fallback_) {
                        fallback_(text);
                    }
                } else {
                    // On error the old id stays, so a later notice still replaces the notification
                    // shown before.
                    ids_[reader] = reply.value();
                }
                // Copied before the erase. send then marks the reader busy again for the next
                // round.
                const std::optional<Notice> next = inFlight_[reader];
                inFlight_.erase(reader);
                if (next) {
                    send(reader, *next);
                }
            });
}

void DesktopNotices::onActionInvoked(uint id, const QString& action) {
    if (action != kDefaultAction) {
        return;
    }
    for (const auto& [reader, shown] : ids_) {
        if (shown == id) {
            Q_EMIT openRequested();
            return;
        }
    }
}

}  // namespace pylon
