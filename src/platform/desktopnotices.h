#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>

namespace pylon {

// What a notice tells of, for the desktop's notification hints.
enum class NoticeKind { Inserted, Removed, Certificate };

// The hints of one notification: its category, whether it is transient
// (insertion and removal pass; an expiry warning stays in the history) and
// the desktop entry naming the application.
QVariantMap notificationHints(NoticeKind kind, const QString& desktopEntry);

// Notices through the desktop's notification service
// (org.freedesktop.Notifications), for platforms where the tool cannot place
// a popup of its own. One notification per reader: the next notice of that
// reader replaces it in place. Calls never wait: a notice the service does
// not take (none on the bus, an error, no answer within the bound) goes to
// the fallback, the tool's own popup.
class DesktopNotices : public QObject {
    Q_OBJECT
public:
    using Fallback = std::function<void(const QString& text)>;

    DesktopNotices(QDBusConnection bus, QString appName, QString summary, Fallback fallback,
                   QObject* parent = nullptr);

    void show(const QByteArray& reader, NoticeKind kind, const QString& text);

    static constexpr int kAnswerMs = 2000;
    static inline const QString kDesktopEntry = QStringLiteral("pylon");

Q_SIGNALS:
    // The user chose a notification's default action.
    void openRequested();

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);

private:
    struct Notice {
        NoticeKind kind;
        QString text;
    };
    void send(const QByteArray& reader, const Notice& notice);

    QDBusConnection bus_;
    QString appName_;
    QString summary_;
    Fallback fallback_;
    std::map<QByteArray, uint> ids_;  // the notification each reader has
    // Readers with a notice on its way, and the notice to send once its id
    // is known (so it replaces that one instead of adding another).
    std::map<QByteArray, std::optional<Notice>> inFlight_;
};

}  // namespace pylon
