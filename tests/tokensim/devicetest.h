/*
 * Declares the QtTest suite for the device library. QtTest runs its private slots in declaration
 * order and calls init before and cleanup after each of them. backend is the loaded backend, and
 * sim holds the TokenSimFixture that each test works against.
 */
#pragma once

#include "backend.h"
#include "tokensimfixture.h"

#include <QObject>

// The device library: reader listing, presence, connections and the
// insertion/removal callbacks.
class DeviceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void listReadersTwoCalls();
    void listReadersRefusesSmallBuffer();
    void deviceState_data();
    void deviceState();
    void connectionsAndTransactions();
    void readCardIdentifier_data();
    void readCardIdentifier();
    void callbacksOnOwnThreads();
    void eventsOfOneReaderStayOrdered();
    void unregisteredReaderGetsNoCallbacks();
    void unloadStopsCallbacks();
    void freshStateListsTheReaderSet();
    void readersShareOneDispatcherThread();
    void busyReaderDoesNotHoldUpOthers();

private:
    Backend backend;
    std::unique_ptr<pylon::test::TokenSimFixture> sim;
};
