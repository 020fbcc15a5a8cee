#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace pylon {

// One running instance per user. The first instance holds a lock file named
// after the instance key and the user id (a dead holder's lock is taken over)
// and listens on a local socket of the same name; a later one asks it to show
// its window and then ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the first instance.
    bool claim();

    // Second instance: asks the first to show its main window. True when the
    // first answered that it showed one.
    bool askFirstToShow(int timeoutMs = 3000) const;

    QString serverName() const { return serverName_; }

Q_SIGNALS:
    // First instance: a later start asked for the main window. A receiver
    // that showed it sets handled; with no window yet nobody does.
    void showRequested(bool* handled);

private:
    void answer();

    QString serverName_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace pylon
