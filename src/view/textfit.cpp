#include "textfit.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGroupBox>

namespace pylon {
namespace {

// The cut text, with the whole one as tool tip only when something was cut.
QString fitted(QWidget* control, const QString& text, int maxWidth) {
    const QString cut = control->fontMetrics().elidedText(text, Qt::ElideRight, maxWidth);
    control->setToolTip(cut == text ? QString() : text);
    return cut;
}

}  // namespace

int lineWidthFor(const QWidget* widget, int chars) {
    return widget->fontMetrics().averageCharWidth() * chars;
}

void setFittedText(QAbstractButton* button, const QString& text, int maxWidth) {
    button->setText(fitted(button, text, maxWidth));
}

void setFittedTitle(QGroupBox* group, const QString& text, int maxWidth) {
    group->setTitle(fitted(group, text, maxWidth));
}

}  // namespace pylon
