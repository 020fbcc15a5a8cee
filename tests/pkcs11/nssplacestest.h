#pragma once

#include <QObject>

// Where the registration finds the user's NSS databases (Chromium's, every
// Firefox and Thunderbird profile place, sandboxed browsers), and what it
// does with files and records it must not trust.
class NssPlacesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void homeFolders_data();
    void homeFolders();
    void faultyFiles_data();
    void faultyFiles();
    void handMadeRecord_data();
    void handMadeRecord();
    void moduleRemovedByHandIsForgotten();
    void stopsBetweenDatabases();
};
