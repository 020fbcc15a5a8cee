/*
 * Declares the call-log and fault-injection tests. The backend libraries load when the test object
 * is built, initTestCase checks them, and init gives each test slot a fresh fixture in sim.
 */
#pragma once

#include "backend.h"
#include "tokensimfixture.h"

#include <QObject>

// The call log and injected faults, shared by both libraries.
class CallLogFaultTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void callLogNamesCallsNotSecrets();
    void callLogFromConfigKey();
    void faultReplacesTheWork_data();
    void faultReplacesTheWork();
    void faultForOneReaderOnly();
    void faultInDeviceLibrary();

private:
    Backend backend;
    std::unique_ptr<pylon::test::TokenSimFixture> sim;
};
