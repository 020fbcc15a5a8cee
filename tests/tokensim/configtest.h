/*
 * Qt Test suite for configuration queries, PIN grading and the numeric-input check, with the
 * library loaded once in backend and a fixture in sim renewed around each test.
 */
#pragma once

#include "backend.h"
#include "tokensimfixture.h"

#include <QObject>

// Configuration queries, the PIN rating and the numeric-input test.
class ConfigTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void defaultsAndOverrides();
    void valuesAreReadAtEveryCall();
    void textsAreCutOnCharacterBoundary();
    void pinGrade_data();
    void pinGrade();
    void pinGradeFollowsMinimumLength();
    void inputNumber_data();
    void inputNumber();

private:
    Backend backend;
    std::unique_ptr<pylon::test::TokenSimFixture> sim;
};
