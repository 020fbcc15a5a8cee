#pragma once

#include <QString>

#include <cstddef>
#include <initializer_list>
#include <utility>

class QWidget;

namespace pylon {

class TextSource;

// Sets the visible text of any control: a button's or label's text, a group
// box's title, a line edit's contents, or else the window title.
void setControlText(QWidget* control, const QString& text);

// Applies one looked-up text (cut to bufferBytes) per control, in order.
void applyTexts(const TextSource& texts, const char* section,
                std::initializer_list<std::pair<QWidget*, const char*>> controls,
                std::size_t bufferBytes = 256);

}  // namespace pylon
