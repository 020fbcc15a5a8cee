/*
 * Declares the certificate page tests as private slots, which Qt Test runs in order. init runs
 * before each test and skips it when the backend is missing, and each _data slot feeds rows to its
 * same-named test.
 */
#pragma once

#include <QObject>

// The certificate page on the virtual backend, inside a sheet.
class TestCertPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void emptyDirectoryGivesEmptyTree();
    void treeFollowsDirectoryAndLabelSet_data();
    void treeFollowsDirectoryAndLabelSet();
    void containersKeepTheirSlots();
    void certificateDetails();
    void eachEntryReadsItsKeySpec();
    void absentCertificateClearsDetails();
    void failedReadOrDecodeComplainsOnce_data();
    void failedReadOrDecodeComplainsOnce();
    void failedDirectoryReadLeavesTreeEmpty();
    void reloadOnlyWhileActive();
    void viewWritesPrivateFileRemovedWithPage();
    void treeMarksDueCertificates_data();
    void treeMarksDueCertificates();
    void detailsDialogWhenNoViewerOpens();
};
