/*
 * Puts text on widgets according to their kind, and applyTexts fills a list of controls from one
 * section of a text source.
 */
#include "controltext.h"

#include "support/textsource.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace pylon {

void setControlText(QWidget* control, const QString& text) {
    // A null control is skipped, so applyTexts may list controls that were never created.
    if (!control) {
        return;
    }
    // The first matching cast wins. Any other widget gets the window title, which only shows on a
    // top-level window.
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        // Plain text, so a looked-up text holding markup shows as typed.
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        group->setTitle(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
        plain->setPlainText(text);
    } else {
        control->setWindowTitle(text);
    }
}

void applyTexts(const TextSource& texts, const char* section,
                std::initializer_list<std::pair<QWidget*, const char*>> controls,
                std::size_t bufferBytes) {
    for (const auto& [control, key] : controls) {
        setControlText(control, texts.text(section, key, bufferBytes));
    }
}

}  // namespace pylon
