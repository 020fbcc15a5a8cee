/*
 * Runs every browser job on one QThread through queued calls to a Worker living there, so jobs
 * keep the order posted and the browser is built, used and destroyed on that thread.
 */
#include "browserthread.h"

#include <QMetaObject>

namespace pylon {

class BrowserThread::Worker : public QObject {
public:
    explicit Worker(Factory factory) : factory_(std::move(factory)) {}

    void run(const Job& job) {
        // The browser is made lazily on the first job. When the factory gives nothing, that job is
        // dropped and the next job tries again.
        if (!browser_ && factory_) {
            browser_ = factory_();
        }
        if (browser_) {
            job(*browser_);
        }
    }
    void end() { browser_.reset(); }

private:
    Factory factory_;
    std::unique_ptr<Browser> browser_;
};

BrowserThread::BrowserThread(Factory factory)
    : worker_(std::make_unique<Worker>(std::move(factory))) {
    thread_.setObjectName(QStringLiteral("browser"));
    worker_->moveToThread(&thread_);
    thread_.start();
}

BrowserThread::~BrowserThread() {
    // Behind the jobs already posted: they run first, each bounded.
    Worker* worker = worker_.get();
    QMetaObject::invokeMethod(
        worker,
        [worker] {
            worker->end();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    thread_.wait();
}

void BrowserThread::post(Job job) {
    Worker* worker = worker_.get();
    QMetaObject::invokeMethod(
        worker, [worker, job = std::move(job)] { worker->run(job); }, Qt::QueuedConnection);
}

}  // namespace pylon
