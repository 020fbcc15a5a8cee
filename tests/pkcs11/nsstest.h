#pragma once

#include <QObject>

// The pair's browser registration against real NSS databases in a test home,
// through the tests' pass-through module in front of SoftHSM2.
class NssTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void registersAndWithdraws_data();
    void registersAndWithdraws();
    void handListedModules_data();
    void handListedModules();
    void unusableDatabases_data();
    void unusableDatabases();
    void anotherNssUserInTheProcess();
};
