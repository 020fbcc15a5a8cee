#pragma once

#include <QObject>

// The container directory parser, the certificate decoder, the certificate
// files and the page's texts, without a token; and garbage fed to the
// parser and the decoder.
class TestCertDecoding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void directorySlots();
    void nameWithoutTerminatorEndsAtSlot();
    void shortBlock();
    void displayNames_data();
    void displayNames();
    void undecodable_data();
    void undecodable();
    void validityInLocalTime();
    void certificateFileFailureLeavesNothing();
    void garbageNeverBreaksParserOrDecoder();
};
