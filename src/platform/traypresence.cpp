/*
 * Decides at start which kind of tray, if any, can take the icons, and later reports trays that
 * appear while the tool runs. findTray puts one bounded, blocking property question to the session
 * bus's StatusNotifierWatcher and maps the reply through readAnswer to a WatcherAnswer. It falls
 * back to an X11 selection-owner check only when the watcher is absent or has no host.
 * TrayArrivals starts from that answer, re-asks the watcher asynchronously whenever its name or a
 * host registers, and listens for X11 manager announcements. Its watcher_ field keeps the latest
 * answer, so an X11 arrival is ignored while the watcher does not answer.
 */
#include "traypresence.h"

#include "platform/x11traymanager.h"
#include "platform/x11windows.h"
#include "support/logging.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace pylon {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// Asks for the watcher's IsStatusNotifierHostRegistered property through
// org.freedesktop.DBus.Properties.Get; findTray sends it blocking and askWatcher sends it
// asynchronously.
QDBusMessage hostRegisteredQuestion() {
    QDBusMessage message = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    message << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    return message;
}

// A reply carrying a value maps to Ready or NoHost by its boolean.
WatcherAnswer readAnswer(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        return reply.arguments().first().value<QDBusVariant>().variant().toBool()
                   ? WatcherAnswer::Ready
                   : WatcherAnswer::NoHost;
    }
    // Errors meaning nobody owns the name or the bus is gone become Absent. Any other error,
    // including a timeout, becomes NoAnswer, which callers treat as a watcher that Qt would wait
    // on.
    const QDBusError::ErrorType error = QDBusError(reply).type();
    if (error == QDBusError::ServiceUnknown || error == QDBusError::Disconnected ||
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        return WatcherAnswer::Absent;
    }
    return WatcherAnswer::NoAnswer;
}

bool onX11() {
    // An empty name means Qt has no X11 display, which is also the case on the offscreen platform.
    return !x11DisplayName().isEmpty();
}

}  // namespace

TrayPresence findTray(int timeoutMs) {
    TrayPresence presence;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Without a connected bus the answer keeps its default, Absent, so the X11 check below
        // still runs.
        presence.watcher = readAnswer(bus.call(hostRegisteredQuestion(), QDBus::Block, timeoutMs));
    }
    if (presence.watcher == WatcherAnswer::Ready) {
        presence.kind = TrayKind::StatusNotifier;
    } else if (presence.watcher == WatcherAnswer::NoAnswer) {
        // Qt asks the same watcher before it docks anywhere, and would wait on it.
        qCWarning(lcTray) << "the StatusNotifierWatcher on the session bus does not answer; "
                             "running without a tray";
    } else if (onX11() && X11TrayManagerWatch(x11DisplayName()).hasManager()) {
        presence.kind = TrayKind::XEmbed;
    }
    return presence;
}

TrayArrivals::TrayArrivals(int timeoutMs, WatcherAnswer watcher, QObject* parent)
    : QObject(parent), timeoutMs_(timeoutMs), watcher_(watcher) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // A watcher taking its name (a tray started or restarted), and a host
        // registering with a watcher already there.
        auto* names = new QDBusServiceWatcher(kWatcherService, bus,
                                              QDBusServiceWatcher::WatchForRegistration, this);
        connect(names, &QDBusServiceWatcher::serviceRegistered, this, [this] { askWatcher(); });
        // QDBusConnection::connect takes a SLOT string, which is why askWatcher is declared a
        // slot.
        bus.connect(kWatcherService, kWatcherPath, kWatcherService,
                    QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(askWatcher()));
    }
    if (onX11()) {
        xembed_ = std::make_unique<X11TrayManagerWatch>(x11DisplayName());
        connect(xembed_.get(), &X11TrayManagerWatch::managerAppeared, this,
                &TrayArrivals::onManagerAppeared);
    }
}

TrayArrivals::~TrayArrivals() = default;

void TrayArrivals::onManagerAppeared() {
    // Qt asks the watcher before it docks on X11 too.
    if (watcher_ == WatcherAnswer::NoAnswer) {
        qCWarning(lcTray) << "a tray manager appeared, but the StatusNotifierWatcher does not "
                             "answer; staying without a tray";
        return;
    }
    Q_EMIT trayAppeared(TrayKind::XEmbed);
}

void TrayArrivals::askWatcher() {
    // Each call gets a fresh number, so a callback whose number has since been overtaken drops its
    // answer.
    const int question = ++question_;
    auto* call = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(hostRegisteredQuestion(), timeoutMs_), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, question](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                if (question != question_) {
                    return;
                }
                // Stored so that onManagerAppeared judges X11 arrivals by the latest answer;
                // NoHost and Absent emit nothing here.
                watcher_ = readAnswer(done->reply());
                if (watcher_ == WatcherAnswer::Ready) {
                    Q_EMIT trayAppeared(TrayKind::StatusNotifier);
                } else if (watcher_ == WatcherAnswer::NoAnswer) {
                    qCWarning(lcTray) << "a StatusNotifierWatcher appeared but does not answer";
                }
            });
}

}  // namespace pylon
