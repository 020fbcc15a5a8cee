#pragma once

#include "token/tokenbinding.h"
#include "view/appcontext.h"
#include "view/cpylondoc.h"

#include <QString>
#include <QStringList>
#include <QTranslator>

#include <memory>

class CMainFrame;
namespace pylon {
class SingleInstance;
}

// Start-up and shutdown of the process: binds the token libraries, fetches
// the start-up values, keeps one instance per user and builds the hidden
// frame with its view.
class CPylonApp {
public:
    // The single-instance key; a local socket carries the user id as well.
    static constexpr char kInstanceKey[] = "C6EEA7B2-3F1A-4ebb-AD02-5FC9F283E5ED";
    // Exit code of a start refused with a message (a library or entry point
    // missing, no private place for the instance lock).
    static constexpr int kStartRefused = 2;

    // showAtStart: the window shows at once, tray or not (pylon --show).
    explicit CPylonApp(QString executablePath, bool showAtStart = false);
    ~CPylonApp();

    // True when the message loop is to run; otherwise exitCode() says how
    // the process ends.
    bool InitInstance();
    // Releases the libraries; returns the process exit code.
    int ExitInstance();

    int exitCode() const { return exitCode_; }
    AppContext& context() { return *context_; }
    CMainFrame* mainFrame() const { return frame_.get(); }

private:
    // Says why on stderr and in a box, and sets the exit code.
    void refuseStart(const QString& what, const QStringList& details);
    void showFrame();

    QString exe_;
    bool showAtStart_ = false;
    TokenBinding binding_;
    std::unique_ptr<AppContext> context_;
    std::unique_ptr<QTranslator> qtTranslations_;
    std::unique_ptr<pylon::SingleInstance> instance_;
    CPylonDoc doc_;
    std::unique_ptr<CMainFrame> frame_;
    int exitCode_ = 0;
};
