#pragma once

#include <QObject>

// Arrival, removal and the PIN flags, with the tests' fake PKCS#11 module.
class EventsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tokensComeAndGo_data();
    void tokensComeAndGo();
    void arrivalDuringTheSlotListRemovesNothing();
    void pinCountsDownToLocked();
    void brokenModuleIsRefused_data();
    void brokenModuleIsRefused();
    void tokenGoneDuringACommand_data();
    void tokenGoneDuringACommand();
    void moduleInitialisedByAnother();
    void pinChangeTagKeptBesideATokenThatRefusesIt();
};
