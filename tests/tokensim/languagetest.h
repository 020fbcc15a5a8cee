/*
 * Declares the QtTest suite for the language files and Lng entry points; init gives each test its
 * own TokenSimFixture in sim, and cleanup drops it.
 */
#pragma once

#include "backend.h"
#include "tokensimfixture.h"

#include <QObject>

// The language files and the language entry points.
class LanguageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void filesHoldTheSameKeys();
    void filesHoldEveryKeyTheToolUses_data();
    void filesHoldEveryKeyTheToolUses();
    void loadStringFallsBack();
    void lineBreakEscape();
    void defaultItemIsPersisted();
    void textStaysValidUntilSameThreadCallsAgain();

private:
    Backend backend;
    std::unique_ptr<pylon::test::TokenSimFixture> sim;
};
