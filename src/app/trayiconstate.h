#pragma once

#include <set>

// Which notification-area icons the frame has added. Adding one that is
// shown and deleting one that is not are harmless no-ops, as for the shell.
class TrayIconState {
public:
    static constexpr int kDeviceIcon = 145;    // shown while a token is in
    static constexpr int kRestoredIcon = 128;  // added when the tray host restarts

    // True when the set changed.
    bool add(int id) { return shown_.insert(id).second; }
    bool remove(int id) { return shown_.erase(id) > 0; }
    bool isShown(int id) const { return shown_.count(id) > 0; }
    const std::set<int>& shown() const { return shown_; }

private:
    std::set<int> shown_;
};
