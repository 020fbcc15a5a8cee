/*
 * Builds the certificate notice of a token insertion. start reads the token's expiries at once and
 * then either finishes with the computer's clock or starts a jthread that queries the time server
 * and posts a TimeQueriedEvent back. customEvent matches that answer to its Pending entry by id,
 * joins the thread, picks the server's time or the clock, and finishes unless drop marked the
 * entry. finish builds the text and hands it to show. The drops_ counters let start see a drop
 * that arrives while it is still reading.
 */
#include "certnoticeflow.h"

#include "support/certexpiry.h"
#include "support/logging.h"
#include "token/tokenbinding.h"
#include "view/appcontext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>

#include <optional>

namespace {

// Registered once, so customEvent can tell the workers' answers from any other event.
const QEvent::Type kTimeQueried = QEvent::Type(QEvent::registerEventType());

// A worker's answer.
class TimeQueriedEvent : public QEvent {
public:
    // seconds stays empty when the query failed or was stopped.
    TimeQueriedEvent(int worker, std::optional<uint32_t> seconds)
        : QEvent(kTimeQueried), worker(worker), seconds(seconds) {}

    const int worker;
    const std::optional<uint32_t> seconds;
};

}  // namespace

CertNoticeFlow::CertNoticeFlow(AppContext& context, QWidget* boxOwner, pylon::TimeServer server,
                               Show show, QObject* parent)
    : QObject(parent),
      ctx_(context),
      boxOwner_(boxOwner),
      server_(std::move(server)),
      show_(std::move(show)) {}

// Cleared here so every thread has joined before any other member is destroyed.
CertNoticeFlow::~CertNoticeFlow() {
    // jthread asks each to stop, then joins; their posted answers die with us.
    workers_.clear();
}

void CertNoticeFlow::start(const QByteArray& reader, const QByteArray& report) {
    drop(reader);  // an older notice for this reader described another token
    // Taken before reading: a message box shown while reading runs an event loop that may deliver
    // a removal, and a removal calls drop. If the count was 3 before and is 4 after, the token has
    // gone.
    const int dropsBefore = drops_[reader];
    const pylon::TokenExpiries expiries =
        pylon::ReadTokenExpiries(ctx_.api, ctx_.texts, reader, [this](const QString& text) {
            ctx_.boxes.show(boxOwner_.data(), text, pylon::BoxIcon::Error);
        });
    if (drops_[reader] != dropsBefore) {
        return;  // the token went while a box was open
    }
    // With no server, the clock is converted to file time and the notice is finished at once.
    if (!server_.isSet()) {
        finish(reader, report, expiries,
               pylon::fileTimeFromUnix(QDateTime::currentSecsSinceEpoch()));
        return;
    }
    // Each query gets a new id, so an answer finds only its own entry.
    const int id = nextWorker_++;
    Pending& pending = workers_[id];
    pending.reader = reader;
    pending.report = report;
    pending.expiries = expiries;
    pending.query =
        std::jthread([this, id, server = server_, bounds = bounds_](std::stop_token stop) {
            uint32_t seconds = 0;
            std::optional<uint32_t> answer;
            if (pylon::QueryNetworkTime(server, seconds, bounds, stop)) {
                answer = seconds;
            }
            // Posted on every path, failed or stopped alike, so each entry is removed in
            // customEvent.
            QCoreApplication::postEvent(this, new TimeQueriedEvent(id, answer));
        });
}

void CertNoticeFlow::drop(const QByteArray& reader) {
    // Counted even when no query is waiting, so a start still reading sees the drop.
    ++drops_[reader];
    for (auto& [id, pending] : workers_) {
        // The entry stays in the map until its answer arrives, so that thread is still joined.
        if (pending.reader == reader && !pending.dropped) {
            pending.dropped = true;
            pending.query.request_stop();  // its answer comes back and is ignored
        }
    }
}

void CertNoticeFlow::finish(const QByteArray& reader, const QByteArray& report,
                            const pylon::TokenExpiries& expiries, uint64_t now) {
    uint32_t length = 0;
    // The length is passed to CertificateNoticeText along with the expiries.
    ctx_.api.QRGetRegCertInfoLen(&length);
    const QString text = pylon::CertificateNoticeText(ctx_.texts, report, expiries, now, length);
    if (show_) {
        show_(reader, text);
    }
}

void CertNoticeFlow::customEvent(QEvent* event) {
    if (event->type() != kTimeQueried) {
        QObject::customEvent(event);
        return;
    }
    const auto& answer = static_cast<const TimeQueriedEvent&>(*event);
    // An id already removed from the map gets no further handling.
    const auto found = workers_.find(answer.worker);
    if (found == workers_.end()) {
        return;
    }
    // It posted as its last act: the join is short.
    Pending pending = std::move(found->second);
    workers_.erase(found);
    // Joined after erasing, so a notice shown by finish cannot meet this entry again.
    pending.query.join();
    if (pending.dropped) {
        return;
    }
    const uint64_t clock = pylon::fileTimeFromUnix(QDateTime::currentSecsSinceEpoch());
    uint64_t now = clock;
    bool used = false;
    if (answer.seconds) {
        const uint64_t told = pylon::networkSecondsToFileTime(*answer.seconds);
        // The server's time replaces the clock only if isPlausibleTime accepts it against the
        // clock; otherwise a warning is logged and the clock is used.
        if (pylon::isPlausibleTime(server_, told, clock)) {
            now = told;
            used = true;
        } else {
            qCWarning(pylon::lcTime).noquote()
                << "time server" << QString::fromUtf8(server_.host) << "answered"
                << pylon::NetworkSecondsToSystemTime(*answer.seconds).toString(Qt::ISODate)
                << ", more than" << server_.trustDays
                << "days from the computer's clock; the clock is used";
        }
    }
    // Emitted for every answer that was not dropped, with false when the query failed or its time
    // was refused.
    Q_EMIT timeQueried(used);
    finish(pending.reader, pending.report, pending.expiries, now);
}
