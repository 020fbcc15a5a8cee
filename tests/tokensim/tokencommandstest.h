#pragma once

#include "backend.h"
#include "tokensimfixture.h"

#include <QObject>

// Token commands of the command library: PIN rules, label, facts,
// certificates, the container directory and the PIN-change flag file.
class TokenCommandsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void pinAttemptsShareOneCounter_data();
    void pinAttemptsShareOneCounter();
    void changedPinReplacesOldOne();
    void refusedNewPinCostsNoAttempt();
    void labelLimit_data();
    void labelLimit();
    void readLabelRefusesSmallBuffer();
    void factsOfTheInsertedToken();
    void commandsOnEmptyOrUnknownReader();
    void containerDirectoryLayout();
    void directoryRefusesSmallBlock();
    void readCertificate_data();
    void readCertificate();
    void pinChangeFlagFile();

private:
    Backend backend;
    std::unique_ptr<pylon::test::TokenSimFixture> sim;
};
