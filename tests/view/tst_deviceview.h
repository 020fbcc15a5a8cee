/*
 * Declares the Qt Test slots for the device view checks. Qt Test runs each private slot as a test,
 * and a slot ending in _data fills the rows for the slot of the same name without that suffix.
 */
#pragma once

#include <QObject>

// The device view on the virtual backend: listing, selection, page set,
// refresh and the default-PIN check.
class TestDeviceView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before every test function, so each test starts from the state it sets up
    // there.
    void init();
    void noTokenShowsDevicePageOnlyAndNoMessage();
    void listIsSortedAndRefreshKeepsTheChosenToken();
    void chosenTokenRemoved_data();
    void chosenTokenRemoved();
    void pageSetFollowsTheChosenToken();
    void freeAboveTotalShowsNoTotal();
    void listingLimits_data();
    void listingLimits();
    void overLongReaderNamesAreNeverAsked_data();
    void overLongReaderNamesAreNeverAsked();
    void failingStateQueryStopsTheListing();
    void defaultPinCheck_data();
    void defaultPinCheck();
    void refreshButtonRerunsArrivalWork();
    void pinPageSelectionSurvivesRefresh();
    void layoutKeepsNaturalSizesOnTheScreen_data();
    void layoutKeepsNaturalSizesOnTheScreen();
};
