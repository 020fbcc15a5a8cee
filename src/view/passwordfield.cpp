#include "passwordfield.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>

#include <utility>

namespace pylon {
namespace {

// Bytes of one UTF-16 unit at i in UTF-8; a surrogate pair counts 4 on its
// first unit and 0 on its second.
int utf8Bytes(QStringView text, qsizetype i) {
    const QChar c = text[i];
    if (c.isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()) {
        return 0;
    }
    if (c.isHighSurrogate()) {
        return 4;
    }
    const char16_t u = c.unicode();
    return u < 0x80 ? 1 : (u < 0x800 ? 2 : 3);
}

qsizetype utf8Size(QStringView text) {
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        bytes += utf8Bytes(text, i);
    }
    return bytes;
}

// The longest start of text that fits in budget bytes, never ending inside
// a surrogate pair.
QStringView fitting(QStringView text, qsizetype budget) {
    qsizetype used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const qsizetype width = text[end].isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
        const qsizetype bytes = utf8Bytes(text, end);
        if (used + bytes > budget) {
            break;
        }
        used += bytes;
        end += width;
    }
    return text.left(end);
}

// Characters a line edit would type: no control characters, no line breaks.
QString printable(QStringView text) {
    QString kept;
    for (const QChar c : text) {
        if (c.isPrint() || c.isSurrogate()) {
            kept.append(c);
        }
    }
    return kept;
}

bool typesText(const QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        return false;
    }
    return printable(text).size() == text.size();
}

}  // namespace

PasswordField::PasswordField(int maxBytes, QWidget* parent)
    : QLineEdit(parent), maxBytes_(maxBytes) {
    setEchoMode(QLineEdit::Password);
    // The edit holds bullets, at most one per byte of the entry.
    setMaxLength(maxBytes);
    setAcceptDrops(false);
    secret_.reserve(maxBytes);
    // The edit's own clear() and setText() go around the entry: emptying
    // empties it too, and a text set there becomes the entry at once.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& shown) {
        if (syncing_) {
            return;
        }
        if (shown.isEmpty()) {
            if (!secret_.isEmpty()) {
                wipe();
                Q_EMIT edited(false);
            }
        } else if (shown != QString(shown.size(), kBullet)) {
            setSecret(shown);
        }
    });
}

PasswordField::~PasswordField() {
    wipe();
}

void PasswordField::wipe() {
    secret_.fill(QChar(0));
    secret_.clear();
}

void PasswordField::setSecret(const QString& text) {
    const QString kept = printable(text);
    const QStringView fitted = fitting(kept, maxBytes_);
    QString next;
    next.reserve(maxBytes_);
    next.append(fitted);
    wipe();
    secret_ = std::move(next);
    const QScopedValueRollback<bool> syncing(syncing_, true);
    QLineEdit::setText(QString(secret_.size(), kBullet));
    Q_EMIT edited(!secret_.isEmpty());
}

void PasswordField::clearSecret() {
    setSecret(QString());
}

void PasswordField::insertText(const QString& text) {
    const QString typed = printable(text);
    if (typed.isEmpty()) {
        return;
    }
    const qsizetype start = hasSelectedText() ? selectionStart() : cursorPosition();
    const qsizetype replaced = hasSelectedText() ? selectionLength() : 0;
    const QStringView entry(secret_);
    const qsizetype budget = maxBytes_ - (utf8Size(entry) - utf8Size(entry.mid(start, replaced)));
    const QStringView fitted = fitting(typed, budget);
    if (fitted.isEmpty()) {
        return;
    }
    // Built whole in a new buffer, so the old one can be wiped in full.
    QString next;
    next.reserve(maxBytes_);
    next.append(entry.left(start)).append(fitted).append(entry.mid(start + replaced));
    wipe();
    secret_ = std::move(next);
    {
        const QScopedValueRollback<bool> syncing(syncing_, true);
        QLineEdit::insert(QString(fitted.size(), kBullet));
    }
    Q_EMIT edited(true);
}

void PasswordField::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        insertText(QGuiApplication::clipboard()->text());
        event->accept();
        return;
    }
    // The undo history holds bullets only, but putting them back would not
    // bring back the characters they stood for.
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        event->accept();
        return;
    }
    if (typesText(event)) {
        insertText(event->text());
        event->accept();
        return;
    }
    // Editing and moving keys go to the edit without their text, so nothing
    // typed can reach it even by a key it would treat as text. A removal
    // leaves the cursor where the removed bullets began.
    QKeyEvent stripped(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                       event->nativeVirtualKey(), event->nativeModifiers(), QString(),
                       event->isAutoRepeat(), static_cast<quint16>(event->count()));
    const qsizetype before = QLineEdit::text().size();
    {
        const QScopedValueRollback<bool> syncing(syncing_, true);
        QLineEdit::keyPressEvent(&stripped);
    }
    event->setAccepted(stripped.isAccepted());
    const qsizetype after = QLineEdit::text().size();
    if (after < before) {
        const qsizetype at = cursorPosition();
        const QStringView entry(secret_);
        QString next;
        next.reserve(maxBytes_);
        next.append(entry.left(at)).append(entry.mid(at + (before - after)));
        wipe();
        secret_ = std::move(next);
        Q_EMIT edited(false);
    } else if (after > before) {
        clearSecret();  // bullets from nowhere: start again rather than guess
    }
}

void PasswordField::inputMethodEvent(QInputMethodEvent* event) {
    // Only what the input method commits counts; its preview would show.
    insertText(event->commitString());
    event->accept();
}

void PasswordField::contextMenuEvent(QContextMenuEvent* event) {
    // Its paste and delete would reach the edit behind the entry's back.
    event->accept();
}

void PasswordField::mouseReleaseEvent(QMouseEvent* event) {
    // No pasting of the selection with the middle button.
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

}  // namespace pylon
