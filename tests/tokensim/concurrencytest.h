#pragma once

#include "backend.h"
#include "tokensimfixture.h"

#include <QObject>

// Several threads and processes changing one token at once.
class ConcurrencyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void noLostUpdates();

private:
    Backend backend;
};
