#pragma once

#include <QWidget>

// A page of the management sheet. The sheet and the view call OnSetActive
// whenever the page becomes (or stays) the active one and must reload itself
// from the chosen token.
class CSheetPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void OnSetActive() = 0;
};
