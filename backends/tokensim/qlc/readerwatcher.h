#pragma once

#include "dispatcher.h"
#include "tokenapi.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tokensim {

// Watches the state directory's readers.json with inotify on a thread of its
// own and turns insertions and removals into events for the readers' dispatchers.
// Threads start with the first registration; the destructor wakes the watcher
// through an eventfd and joins it and every dispatcher.
class ReaderWatcher {
public:
    ReaderWatcher() = default;
    ~ReaderWatcher();
    ReaderWatcher(const ReaderWatcher&) = delete;
    ReaderWatcher& operator=(const ReaderWatcher&) = delete;

    PYRESULT setCallbacks(const std::string& reader, PFN_DevChangeCallback arrival,
                          PFN_DevChangeCallback removal, void* context);

private:
    struct Seen {
        std::string token;
        std::uint64_t insertion = 0;
    };

    bool startLocked();
    void run();
    // Reads pending inotify events, follows a change of state directory, and
    // posts the differences since the last look.
    void refreshLocked();
    void watchLocked(const QString& dir);
    std::map<std::string, Seen> snapshot(const QString& dir) const;

    std::mutex mutex_;
    int inotifyFd_ = -1;
    int wakeFd_ = -1;
    int watch_ = -1;
    QString watchedDir_;
    std::map<std::string, Seen> seen_;
    // Never erased before destruction, so pointers handed out stay valid.
    std::map<std::string, std::unique_ptr<Dispatcher>> dispatchers_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tokensim
