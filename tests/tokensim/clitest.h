/*
 * Qt Test suite for the tokensim command: table-driven rows for refused and edge-of-limit
 * arguments, plus tests of the fixed reader set, create, set, list and demo, each run against its
 * own TokenSimFixture in sim.
 */
#pragma once

#include "tokensimfixture.h"

#include <QObject>

// The `tokensim` command.
class CliTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void badArgumentsLeaveStoreUntouched_data();
    void badArgumentsLeaveStoreUntouched();
    void outOfRangeAndUnprintableArgumentsAreRefused_data();
    void outOfRangeAndUnprintableArgumentsAreRefused();
    void invalidUtf8IsRefused();
    void limitsAreAcceptedUpToTheEdge_data();
    void limitsAreAcceptedUpToTheEdge();
    void fixedReaderSet_data();
    void fixedReaderSet();
    void createWithEveryFact();
    void setEditsFactsAndContainers();
    void listShowsReadersAndTokens();
    void demoInsertsAToken();

private:
    std::unique_ptr<pylon::test::TokenSimFixture> sim;
};
