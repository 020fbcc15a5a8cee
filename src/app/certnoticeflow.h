#pragma once

#include "support/networktime.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <thread>

struct AppContext;

// The certificate notice of an insertion. With a time server set, the time
// is asked for once per notice on a worker thread, so the window never
// waits on the network; the notice is then built on the GUI thread (where
// its message boxes belong) and handed to show. Without one, the computer's
// clock is used at once.
class CertNoticeFlow : public QObject {
    Q_OBJECT
public:
    using Show = std::function<void(const QString& text)>;

    CertNoticeFlow(AppContext& context, QWidget* boxOwner, pylon::TimeServer server, Show show,
                   QObject* parent = nullptr);
    // Asks running queries to stop and waits for them (a slice of 100 ms at
    // most, or a name lookup in progress).
    ~CertNoticeFlow() override;

    void setBounds(const pylon::TimeQueryBounds& bounds) { bounds_ = bounds; }
    const pylon::TimeServer& server() const { return server_; }

    // Starts the notice for the token in reader with the registration report.
    void start(const QByteArray& reader, const QByteArray& report);

    // Builds the notice now with the given time (a UTC file time).
    QString build(const QByteArray& reader, const QByteArray& report, uint64_t now) const;

    int queriesRunning() const { return int(workers_.size()); }

Q_SIGNALS:
    // The time query of a notice ended; answered says whether the server's
    // time was used.
    void timeQueried(bool answered);

protected:
    void customEvent(QEvent* event) override;

private:
    AppContext& ctx_;
    QPointer<QWidget> boxOwner_;
    pylon::TimeServer server_;
    pylon::TimeQueryBounds bounds_;
    Show show_;
    int nextWorker_ = 0;
    std::map<int, std::jthread> workers_;
};
