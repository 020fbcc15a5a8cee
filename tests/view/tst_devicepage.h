/*
 * Declares the device-page suite. Qt Test runs init before each test function and feeds each _data
 * slot's rows, one run per row, to the test function of the same name.
 */
#pragma once

#include <QObject>

// The device page and the label dialog on the virtual backend.
class TestDevicePage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void modelRow_data();
    void modelRow();
    void labelRowStates_data();
    void labelRowStates();
    void serialFromTheChosenToken_data();
    void serialFromTheChosenToken();
    void dialogOkRule_data();
    void dialogOkRule();
    void renameOutcomes_data();
    void renameOutcomes();
    void cancelledDialogStillRefreshes();
    void failedLabelReReadShowsRefreshState();
    void renameWhileTokensComeAndGo_data();
    void renameWhileTokensComeAndGo();
};
