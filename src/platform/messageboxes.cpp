/*
 * Puts every message box of the tool through one path. show fills an empty caption from the
 * default and hands the request to an installed responder if there is one. Otherwise it builds a
 * plain-text Qt box, runs it modally and maps its result onto BoxAnswer. The short overload packs
 * its arguments into a request and takes the same path, so the default caption and the responder
 * apply to both.
 */
#include "messageboxes.h"

#include "waitcursor.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>

namespace pylon {
namespace {

// Error becomes Qt's Critical; None falls out of the switch and gives NoIcon.
QMessageBox::Icon toQt(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Information:
            return QMessageBox::Information;
        case BoxIcon::Warning:
            return QMessageBox::Warning;
        case BoxIcon::Error:
            return QMessageBox::Critical;
        case BoxIcon::Question:
            return QMessageBox::Question;
        case BoxIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// Ctrl+C puts what the box says on the clipboard in the layout users know
// from Windows, so a message can be pasted into a report whole.
class CopyableBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    // Any key but the copy sequence goes on to QMessageBox, so Return and Escape keep working. For
    // a box titled T saying X with Yes and No, the clipboard gets a rule, T, a rule, X, a rule,
    // "Yes   No" and a final rule, with mnemonic ampersands removed.
    void keyPressEvent(QKeyEvent* event) override {
        if (!event->matches(QKeySequence::Copy)) {
            QMessageBox::keyPressEvent(event);
            return;
        }
        QStringList names;
        for (const QAbstractButton* button : buttons()) {
            names << QString(button->text()).remove(QLatin1Char('&'));
        }
        const QString rule = QStringLiteral("---------------------------\n");
        QGuiApplication::clipboard()->setText(
            rule + windowTitle() + QLatin1Char('\n') + rule + text() + QLatin1Char('\n') + rule +
            names.join(QStringLiteral("   ")) + QLatin1Char('\n') + rule);
    }
};

}  // namespace

BoxAnswer MessageBoxes::show(BoxRequest request) const {
    if (request.caption.isEmpty()) {
        request.caption = defaultCaption_;
    }
    // It lives until show returns, on the responder path as well as the box path.
    const NormalCursor arrow;
    // The responder gets the request with its caption already filled in.
    if (responder_) {
        return responder_(request);
    }
    const bool yesNo = request.buttons == BoxButtons::YesNo;
    CopyableBox box(toQt(request.icon), request.caption, request.text,
                    yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, request.owner);
    // Texts are shown as written: a "<" must not start markup.
    box.setTextFormat(Qt::PlainText);
    // Yes is the default whatever order the desktop's style gives the buttons.
    if (yesNo) {
        box.setDefaultButton(QMessageBox::Yes);
    }
    // A request with no owner is treated like a systemModal one.
    if (request.systemModal || !request.owner) {
        box.setWindowModality(Qt::ApplicationModal);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    const int answer = box.exec();
    // An Ok box answers Ok however it was closed; a Yes/No box closed any other way than Yes, such
    // as Escape, counts as No.
    if (!yesNo) {
        return BoxAnswer::Ok;
    }
    return answer == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
}

BoxAnswer MessageBoxes::show(QWidget* owner, const QString& text, BoxIcon icon,
                             BoxButtons buttons) const {
    BoxRequest request;
    request.owner = owner;
    request.text = text;
    request.icon = icon;
    request.buttons = buttons;
    return show(std::move(request));
}

}  // namespace pylon
