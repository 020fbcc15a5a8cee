#pragma once

#include "support/certnotice.h"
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

// The certificate notice of an insertion. What the token holds is read at
// once, while it is in (failures are shown as message boxes on the GUI
// thread). With a time server set, the time is then asked for once per
// notice on a worker thread, so the window never waits on the network, and
// the notice is handed to show when the answer is back. Without one, the
// computer's clock is used at once. A notice still waiting is dropped when
// its reader's token goes or is replaced.
class CertNoticeFlow : public QObject {
    Q_OBJECT
public:
    // The reader the notice is about, and its text.
    using Show = std::function<void(const QByteArray& reader, const QString& text)>;

    CertNoticeFlow(AppContext& context, QWidget* boxOwner, pylon::TimeServer server, Show show,
                   QObject* parent = nullptr);
    // Asks running queries to stop and waits for them (a slice of 100 ms at
    // most, or a name lookup in progress).
    ~CertNoticeFlow() override;

    void setBounds(const pylon::TimeQueryBounds& bounds) { bounds_ = bounds; }
    const pylon::TimeServer& server() const { return server_; }

    // Starts the notice for the token in reader with the registration report.
    void start(const QByteArray& reader, const QByteArray& report);

    // Drops the notices still waiting for the token in reader: it was
    // removed or another token took its place.
    void drop(const QByteArray& reader);

    int queriesRunning() const { return int(workers_.size()); }

Q_SIGNALS:
    // The time query of a notice ended; answered says whether the server's
    // time was used (not when it failed or was implausible).
    void timeQueried(bool answered);

protected:
    void customEvent(QEvent* event) override;

private:
    struct Pending {
        std::jthread query;
        QByteArray reader;
        QByteArray report;
        pylon::TokenExpiries expiries;
        bool dropped = false;
    };
    void finish(const QByteArray& reader, const QByteArray& report,
                const pylon::TokenExpiries& expiries, uint64_t now);

    AppContext& ctx_;
    QPointer<QWidget> boxOwner_;
    pylon::TimeServer server_;
    pylon::TimeQueryBounds bounds_;
    Show show_;
    int nextWorker_ = 0;
    std::map<int, Pending> workers_;
    // Counts drops per reader, so a drop during a box shown while reading is seen.
    std::map<QByteArray, int> drops_;
};
