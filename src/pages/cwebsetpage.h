#pragma once

#include "pages/urllisteditor.h"
#include "view/sheetpage.h"

struct AppContext;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The web settings page: the bank addresses of URLSet.ini and the switch
// that opens them when a token is inserted.
class CWebSetPage : public CSheetPage {
    Q_OBJECT
public:
    CWebSetPage(AppContext& context, QWidget* parent);

    // Where the list is kept; set before the page is first shown.
    void setUrlSetPath(const QString& path) { urlSetPath_ = path; }

    void OnSetActive() override;
    void OnAdd();
    void OnDelete();
    void OnUrlCheck();
    void OnSave();
    void OnOK();

    const UrlListEditor& editor() const { return editor_; }

private:
    void showEntries();

    AppContext& ctx_;
    QString urlSetPath_;
    UrlListEditor editor_;
    bool initialised_ = false;
    QGroupBox* group_ = nullptr;
    QLineEdit* address_ = nullptr;
    QPushButton* add_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* delete_ = nullptr;
    QCheckBox* openOnInsertion_ = nullptr;
    QPushButton* save_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* hide_ = nullptr;
};
