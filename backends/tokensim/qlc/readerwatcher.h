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

// Follows the state directory's event journal (events.log) with inotify on a
// thread of its own and hands every insertion and removal, in journal order,
// to the reader's dispatcher. A journal rather than a comparison of reader
// states, so a quick remove+insert is never folded away.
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
    bool startLocked();
    void run();
    // Reads pending inotify events, follows a change of state directory, and
    // posts the journal entries written since the last look.
    void refreshLocked();
    void watchLocked(const QString& dir);
    void readJournalLocked();

    std::mutex mutex_;
    int inotifyFd_ = -1;
    int wakeFd_ = -1;
    int watch_ = -1;
    QString watchedDir_;        // empty while the directory cannot be watched
    QString journalDir_;        // whose journal journalOffset_ belongs to
    qint64 journalOffset_ = 0;  // bytes of the journal already handled
    // Never erased before destruction, so pointers handed out stay valid.
    std::map<std::string, std::unique_ptr<Dispatcher>> dispatchers_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tokensim
