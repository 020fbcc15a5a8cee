#include "certnoticeflow.h"

#include "app/appcontext.h"
#include "support/certexpiry.h"
#include "support/certnotice.h"
#include "token/tokenbinding.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>

#include <optional>

namespace {

const QEvent::Type kTimeQueried = QEvent::Type(QEvent::registerEventType());

// A worker's answer; owns copies of what the notice needs.
class TimeQueriedEvent : public QEvent {
public:
    TimeQueriedEvent(int worker, QByteArray reader, QByteArray report,
                     std::optional<uint32_t> seconds)
        : QEvent(kTimeQueried),
          worker(worker),
          reader(std::move(reader)),
          report(std::move(report)),
          seconds(seconds) {}

    const int worker;
    const QByteArray reader;
    const QByteArray report;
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

CertNoticeFlow::~CertNoticeFlow() {
    // jthread asks each to stop, then joins; their posted answers die with us.
    workers_.clear();
}

void CertNoticeFlow::start(const QByteArray& reader, const QByteArray& report) {
    if (!server_.isSet()) {
        const QString text =
            build(reader, report, pylon::fileTimeFromUnix(QDateTime::currentSecsSinceEpoch()));
        if (show_) {
            show_(text);
        }
        return;
    }
    const int id = nextWorker_++;
    workers_.emplace(id, std::jthread([this, id, reader, report, server = server_,
                                       bounds = bounds_](std::stop_token stop) {
                         uint32_t seconds = 0;
                         std::optional<uint32_t> answer;
                         if (pylon::QueryNetworkTime(server, seconds, bounds, stop)) {
                             answer = seconds;
                         }
                         QCoreApplication::postEvent(
                             this, new TimeQueriedEvent(id, reader, report, answer));
                     }));
}

QString CertNoticeFlow::build(const QByteArray& reader, const QByteArray& report,
                              uint64_t now) const {
    uint32_t length = 0;
    ctx_.api.QRGetRegCertInfoLen(&length);
    pylon::ExpiryCheck check;
    check.now = now;
    check.complain = [this](const QString& text) {
        ctx_.boxes.show(boxOwner_.data(), text, pylon::BoxIcon::Error);
    };
    return pylon::BuildCertificateNotice(ctx_.api, reader, report, length, check);
}

void CertNoticeFlow::customEvent(QEvent* event) {
    if (event->type() != kTimeQueried) {
        QObject::customEvent(event);
        return;
    }
    const auto& answer = static_cast<const TimeQueriedEvent&>(*event);
    workers_.erase(answer.worker);  // it posted as its last act: the join is short
    const uint64_t now = answer.seconds
                             ? pylon::networkSecondsToFileTime(*answer.seconds)
                             : pylon::fileTimeFromUnix(QDateTime::currentSecsSinceEpoch());
    Q_EMIT timeQueried(answer.seconds.has_value());
    const QString text = build(answer.reader, answer.report, now);
    if (show_) {
        show_(text);
    }
}
