#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace pylon {

class LocalListener;

// One running instance per user. The first instance holds a lock file named
// after the instance key in the user's private runtime directory and listens
// on a local socket beside it; a later start asks it to show its window and
// ends once it has answered. A lock that nobody answers for (its holder died,
// or the file is damaged, names another host or is a directory) is taken over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        First,     // this process is the instance now
        Answered,  // another instance runs and answered the show request
        Failed,    // neither: error() says why
    };

    // directory must be private to the user (see userRuntimeDir()).
    SingleInstance(const QString& key, const QString& directory, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the first instance, or asks the running one to show its window
    // and waits for its answer, for at most timeoutMs in all.
    Claim claim(int timeoutMs = 15000);

    // After Answered: whether the first instance had a window to show.
    bool firstShowedWindow() const { return firstShowed_; }
    QString error() const { return error_; }
    QString socketPath() const { return socketPath_; }
    QString lockPath() const { return socketPath_ + QLatin1String(".lock"); }

Q_SIGNALS:
    // First instance: a later start asked for the main window. A receiver
    // that showed it sets handled; with no window yet nobody does.
    void showRequested(bool* handled);

private:
    enum class Ask { Answered, NoListener, Silent };
    Ask askRunningInstance(int timeoutMs);
    bool listen();
    bool clearNonFileLock();
    bool removeUnansweredLock();
    QByteArray answer(const QByteArray& request);

    QString socketPath_;
    QString error_;
    bool firstShowed_ = false;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<LocalListener> listener_;
};

}  // namespace pylon
