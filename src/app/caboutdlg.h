#pragma once

#include <QDialog>

struct AppContext;
class QLabel;
class QPushButton;

// Who distributes and supports the tool; every text comes from section
// "AboutDlg" of the language file.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(const AppContext& context, QWidget* parent = nullptr);

private:
    void OnInitDialog();

    const AppContext& ctx_;
    QLabel* address_;
    QLabel* company_;
    QLabel* email_;
    QLabel* phone_;
    QLabel* url_;
    QPushButton* ok_;
};
