#pragma once

class QAbstractButton;
class QGroupBox;
class QString;
class QWidget;

namespace pylon {

// Widest single line, in average characters, that a button gets before its
// text is cut: a long translation must not widen the window past the screen.
inline constexpr int kLineChars = 40;

// chars average characters of widget's font, in pixels.
int lineWidthFor(const QWidget* widget, int chars = kLineChars);

// Sets text cut with an ellipsis to fit maxWidth pixels; the whole text then
// shows as the control's tool tip.
void setFittedText(QAbstractButton* button, const QString& text, int maxWidth);
void setFittedTitle(QGroupBox* group, const QString& text, int maxWidth);

}  // namespace pylon
