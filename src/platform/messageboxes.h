#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace pylon {

enum class BoxIcon { None, Information, Warning, Error, Question };
enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

struct BoxRequest {
    QWidget* owner = nullptr;
    QString caption;
    QString text;
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
    bool systemModal = false;  // application-modal and on top here
};

// Every message box of the tool goes through here. Tests install a responder
// that records the request and answers it without showing anything. A shown
// box copies its caption, text and buttons on Ctrl+C, as boxes do on
// Windows, and Return takes OK or Yes.
class MessageBoxes {
public:
    using Responder = std::function<BoxAnswer(const BoxRequest&)>;

    // Caption used when a request leaves its caption empty (the window title).
    void setDefaultCaption(const QString& caption) { defaultCaption_ = caption; }
    const QString& defaultCaption() const { return defaultCaption_; }

    void setResponder(Responder responder) { responder_ = std::move(responder); }

    BoxAnswer show(BoxRequest request) const;
    BoxAnswer show(QWidget* owner, const QString& text, BoxIcon icon,
                   BoxButtons buttons = BoxButtons::Ok) const;

private:
    QString defaultCaption_;
    Responder responder_;
};

}  // namespace pylon
