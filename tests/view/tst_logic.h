/*
 * Declares the Qt Test slots for the view logic checks. Each _data slot supplies the rows for its
 * namesake, and readerOrder builds its own cases inline.
 */
#pragma once

#include <QObject>

// The view's and the device page's decisions, without windows or tokens.
class TestViewLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pagesFollowFlags_data();
    void pagesFollowFlags();
    void activePageAfterSelection_data();
    void activePageAfterSelection();
    void readerOrder();
    void okRule_data();
    void okRule();
    void labelRow_data();
    void labelRow();
    void serialChoice_data();
    void serialChoice();
    void sizeText_data();
    void sizeText();
    void fieldsRefuseBytesBeyondLimit_data();
    void fieldsRefuseBytesBeyondLimit();
    void windowStaysInTheWorkArea_data();
    void windowStaysInTheWorkArea();
};
