#pragma once

#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <memory>
#include <optional>

class XSession;

// Answers the message boxes of one running pylon as its user would, on a
// thread of its own so the test may block meanwhile: it finds the process's
// visible dialog windows, copies what each says with Ctrl+C (the box puts its
// caption, text and buttons on the clipboard) and presses Return, which
// takes the default button, OK or Yes. A dialog whose copy is no box's is
// left alone. Construct it once the process has started; the session must
// outlive it.
class BoxAnswerer {
public:
    struct Box {
        QString caption;
        QString text;
        QString buttons;  // their names, as the box lists them
    };

    BoxAnswerer(const XSession& x, qint64 pid);
    ~BoxAnswerer();
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    // Every box answered so far, in the order they came up.
    QList<Box> boxes() const;
    // The boxes' texts only.
    QStringList texts() const;
    // No box answered so far, and no dialog of the process up right now (a
    // box that just came up may not have been read yet).
    bool noneShown() const;

    // A box's copy split into its parts; nullopt for any other text.
    static std::optional<Box> parse(const QString& copied);

private:
    void watch();
    std::optional<Box> read(const QString& window);
    void answer(const QString& window);
    // Sleeps up to ms; false once the answerer is ending.
    bool pause(int ms);

    const XSession& x_;
    const qint64 pid_;
    mutable QMutex mutex_;
    QWaitCondition wake_;
    bool ending_ = false;
    QList<Box> boxes_;
    // Only the watching thread reads these.
    QSet<QString> read_;
    QSet<QString> ignored_;
    std::unique_ptr<QThread> thread_;
};
