#pragma once

#include <QTabWidget>

#include <vector>

class CSheetPage;

// The management sheet. Pages stay children of the sheet while they are
// out of it, so each lives exactly as long as the sheet.
class CQLCSPSheet : public QTabWidget {
    Q_OBJECT
public:
    explicit CQLCSPSheet(QWidget* parent);

    // Gives a page its tab title; the page joins the sheet via showPages.
    void adoptPage(CSheetPage* page, const QString& title);
    // Makes the sheet hold exactly these adopted pages, in this order, without
    // announcing activations: the caller activates what it chooses.
    void showPages(const std::vector<CSheetPage*>& pages);
    // Largest size any adopted page asks for, with the tab bar.
    QSize sizeForAllPages();

    CSheetPage* activePage() const;

private:
    void activatePage(int index);

    std::vector<std::pair<CSheetPage*, QString>> adopted_;
};
