#include "cqlcspsheet.h"

#include "view/sheetpage.h"

#include <QSignalBlocker>
#include <QTabBar>

#include <algorithm>

namespace {

constexpr QSize kSmallestPage(420, 300);

}  // namespace

CQLCSPSheet::CQLCSPSheet(QWidget* parent) : QTabWidget(parent) {
    setObjectName(QStringLiteral("sheetTabWidget"));
    setWindowTitle(QStringLiteral("QLCSPSheet"));
    // Long tab titles are cut rather than widening the sheet.
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideRight);
    connect(this, &QTabWidget::currentChanged, this, &CQLCSPSheet::activatePage);
}

void CQLCSPSheet::adoptPage(CSheetPage* page, const QString& title) {
    page->setParent(this);
    page->hide();
    adopted_.emplace_back(page, title);
}

void CQLCSPSheet::showPages(const std::vector<CSheetPage*>& pages) {
    const QSignalBlocker quiet(this);
    for (int i = count() - 1; i >= 0; --i) {
        auto* present = static_cast<CSheetPage*>(widget(i));
        if (std::find(pages.begin(), pages.end(), present) == pages.end()) {
            removeTab(i);
        }
    }
    for (int i = 0; i < static_cast<int>(pages.size()); ++i) {
        CSheetPage* page = pages[static_cast<std::size_t>(i)];
        if (indexOf(page) >= 0) {
            continue;  // present ones already stand in the fixed order
        }
        const auto it = std::find_if(adopted_.begin(), adopted_.end(),
                                     [page](const auto& entry) { return entry.first == page; });
        if (it != adopted_.end()) {
            insertTab(i, page, it->second);
        }
    }
}

QSize CQLCSPSheet::sizeForAllPages() {
    // Room for long translations even when a page's own hint is modest.
    QSize largest(kSmallestPage);
    for (const auto& [page, title] : adopted_) {
        largest = largest.expandedTo(page->sizeHint()).expandedTo(page->minimumSizeHint());
    }
    const int tabBarHeight = tabBar()->sizeHint().height();
    // The frame of the stacked pages adds a few pixels on every side.
    return largest + QSize(8, tabBarHeight + 8);
}

CSheetPage* CQLCSPSheet::activePage() const {
    return static_cast<CSheetPage*>(currentWidget());
}

void CQLCSPSheet::activatePage(int index) {
    if (auto* page = static_cast<CSheetPage*>(widget(index))) {
        page->OnSetActive();
    }
}
