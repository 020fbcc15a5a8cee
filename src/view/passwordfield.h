#pragma once

#include <QLineEdit>

namespace pylon {

// A PIN entry whose characters never reach the line edit it shows: the edit
// holds one bullet per character and the entry itself lives here. So what
// the edit tells accessibility clients (the text it inserts or removes, its
// value) and what its undo history keeps are bullets, never the PIN; only
// the length shows. Set and read the entry with setSecret() and secret(),
// never with setText() or text(), and follow it with edited(), not
// textChanged(), which fires before a removal reaches the entry.
class PasswordField : public QLineEdit {
    Q_OBJECT
public:
    static constexpr QChar kBullet = QChar(0x2022);

    // maxBytes limits the entry in UTF-8, as the libraries' buffers count.
    PasswordField(int maxBytes, QWidget* parent);
    ~PasswordField() override;

    const QString& secret() const { return secret_; }
    void setSecret(const QString& text);
    // Empties the entry; the characters are overwritten first.
    void clearSecret();

Q_SIGNALS:
    // The entry changed; inserted is true when characters came in (typed,
    // pasted, committed by an input method, set), false when characters
    // were only taken out (editing keys, emptying).
    void edited(bool inserted);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void insertText(const QString& text);
    void wipe();

    int maxBytes_;
    QString secret_;
    bool syncing_ = false;  // the edit is being changed to match the entry
};

}  // namespace pylon
