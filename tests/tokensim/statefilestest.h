#pragma once

#include "backend.h"
#include "tokensimfixture.h"

#include <QObject>

// The state directory under damage, kills and other users: damaged files are
// refused and kept, every command's change appears whole, a PIN attempt
// writes only what changed, and the files are private.
class StateFilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void damagedFileIsRefusedAndKept_data();
    void damagedFileIsRefusedAndKept();
    void listShowsDamagedEntries();
    void plantedLinksAreNeverFollowed_data();
    void plantedLinksAreNeverFollowed();
    void killAtEachWriteLeavesStateWhole_data();
    void killAtEachWriteLeavesStateWhole();
    void pinAttemptRewritesOnlyTokenJson();
    void filesAreUserOnlyWhateverTheUmask();
    void unsafeStateDirIsRefused_data();
    void unsafeStateDirIsRefused();

private:
    Backend backend;
};
