/*
 * Qt Test suite for certificate registration and the PIN/CSP cache, holding a loaded Backend and a
 * TokenSimFixture in sim that the per-test init and cleanup slots can replace.
 */
#pragma once

#include "backend.h"
#include "tokensimfixture.h"

#include <QObject>

// Certificate registration for the browser and the PIN/CSP cache state.
class CertStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void loadRegistersAndReports();
    void reportIsCutToTheBuffer();
    void tokenWithoutCertificatesRegistersNothing();
    void refreshDropsGoneReaders();
    void unregisterAll();
    void pinCache();

private:
    Backend backend;
    std::unique_ptr<pylon::test::TokenSimFixture> sim;
};
