#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace pylon {

// Closes every top-level window of this process titled title once it has
// been shown for period ms, and again each period while it stays: the PIN
// prompt closer where no other client's windows can be seen (Wayland), for a
// prompt a command library shows in this process with Qt. It learns of
// windows from their show and rename events; no timer runs while none is due.
class OwnWindowCloser : public QObject {
public:
    OwnWindowCloser(QString title, int periodMs, QObject* parent = nullptr);
    ~OwnWindowCloser() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Due {
        QPointer<QWidget> window;
        qint64 at;
    };
    void check(QWidget* window);
    void closeDue();
    void armTimer();

    QString title_;
    int periodMs_;
    std::vector<Due> due_;
    QElapsedTimer clock_;
    QTimer timer_;
};

}  // namespace pylon
