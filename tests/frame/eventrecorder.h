#pragma once

#include "app/deviceevents.h"
#include "app/frameevents.h"

#include <QEvent>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

// A sink for DeviceEvents that records what would have been posted, from
// whichever thread posts it. throwOn makes posting of one event type throw,
// as a failing allocation inside a callback would.
struct EventRecorder {
    struct Posted {
        std::thread::id thread;
        QEvent::Type type;
        int param;
        QByteArray reader;
        bool add;
    };

    pylon::DeviceEvents::Sink sink() {
        return [this](std::unique_ptr<FrameEvent> event) {
            if (event->type() == throwOn.load()) {
                ++thrown;
                throw std::runtime_error("posting failed");
            }
            const std::lock_guard lock(mutex);
            posted.push_back({std::this_thread::get_id(), event->type(), event->param(),
                              event->reader(), event->add()});
        };
    }

    std::vector<Posted> snapshot() {
        const std::lock_guard lock(mutex);
        return posted;
    }

    std::mutex mutex;
    std::vector<Posted> posted;
    std::atomic<QEvent::Type> throwOn{QEvent::None};
    std::atomic<int> thrown{0};
};
