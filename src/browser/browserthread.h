#pragma once

#include "browser/browserlink.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

namespace pylon {

// The one thread that talks to the browser, so the window never waits on
// it: jobs run there in the order posted, each with the browser (made there
// on first use, so its process and pipe belong to that thread). Every wait
// inside a job is bounded by time.
class BrowserThread {
public:
    using Factory = std::function<std::unique_ptr<Browser>()>;
    using Job = std::function<void(Browser&)>;

    explicit BrowserThread(Factory factory);
    // Ends the browser on its thread (its own bounded stop), then joins.
    ~BrowserThread();
    BrowserThread(const BrowserThread&) = delete;
    BrowserThread& operator=(const BrowserThread&) = delete;

    void post(Job job);

private:
    class Worker;
    QThread thread_;
    std::unique_ptr<Worker> worker_;  // lives on thread_; goes after the thread ended
};

}  // namespace pylon
