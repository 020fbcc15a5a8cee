#pragma once

#include "base/uniquefd.h"

#include "dispatcher.h"
#include "tokenapi.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace tokensim {

// Follows the journal in the state directory's readers.json with inotify on a
// thread of its own and hands every insertion and removal, in journal order,
// to the dispatcher. A journal rather than a comparison of reader states, so
// a quick remove+insert is never folded away.
// The thread sleeps in poll() until the state directory changes: no timer.
// A missing state directory is waited for through its nearest existing
// parent; a switch to another state directory (TOKENSIM_STATE_DIR) is seen at
// the next registration. Threads start with the first registration; the
// destructor wakes the watcher through an eventfd and joins both threads.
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
    pylon::UniqueFd inotifyFd_;
    pylon::UniqueFd wakeFd_;
    int watch_ = -1;  // the state directory, or its nearest existing parent
    bool watchingParent_ = false;
    QString stateDir_;    // as resolved at the last registration
    QString watchedDir_;  // the state directory being followed
    QString journalDir_;  // whose journal lastSeq_ belongs to
    qint64 lastSeq_ = 0;  // last journal entry handled
    std::set<std::string> registered_;
    std::unique_ptr<Dispatcher> dispatcher_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tokensim
