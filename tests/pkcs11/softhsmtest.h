#pragma once

#include <QObject>

// The pkcs11 backend pair against SoftHSM2 tokens made by each test.
class SoftHsmTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void readersAndFacts();
    void cardIdentifierNeedsATransaction();
    void containersAndCertificates();
    void emptyToken();
    void pinVerifyAndChange();
    void renameAndTokenFiles();
    void unusableModule_data();
    void unusableModule();
    void unsupportedEntryPoints();
    void configurationAndTexts();
};
