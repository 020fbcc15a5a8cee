#include "messageboxes.h"

#include "waitcursor.h"

#include <QFile>
#include <QMessageBox>

namespace pylon {
namespace {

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

}  // namespace

MessageBoxes::Responder MessageBoxes::recorderToFile(const QString& path) {
    return [path](const BoxRequest& request) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            QString text = request.text;
            text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
            file.write(QStringLiteral("%1\t%2\t%3\n")
                           .arg(static_cast<int>(request.icon))
                           .arg(request.caption, text)
                           .toUtf8());
        }
        return request.buttons == BoxButtons::YesNo ? BoxAnswer::Yes : BoxAnswer::Ok;
    };
}

BoxAnswer MessageBoxes::show(BoxRequest request) const {
    if (request.caption.isEmpty()) {
        request.caption = defaultCaption_;
    }
    const NormalCursor arrow;
    if (responder_) {
        return responder_(request);
    }
    const bool yesNo = request.buttons == BoxButtons::YesNo;
    QMessageBox box(toQt(request.icon), request.caption, request.text,
                    yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, request.owner);
    // Texts are shown as written: a "<" must not start markup.
    box.setTextFormat(Qt::PlainText);
    if (request.systemModal || !request.owner) {
        box.setWindowModality(Qt::ApplicationModal);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    const int answer = box.exec();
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
