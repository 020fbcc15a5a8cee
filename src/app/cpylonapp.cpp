#include "cpylonapp.h"

#include "app/cmainframe.h"
#include "app/languagealignment.h"
#include "ini/cprofile.h"
#include "platform/langid.h"
#include "platform/qttranslations.h"
#include "platform/runtimedir.h"
#include "platform/singleinstance.h"
#include "platform/traypresence.h"
#include "support/logging.h"

#include <QLocale>

namespace {
// The longest the start waits for the desktop's tray watcher to answer.
constexpr int kTrayQuestionMs = 1000;
}  // namespace

CPylonApp::CPylonApp(QString executablePath, bool showAtStart)
    : exe_(std::move(executablePath)),
      showAtStart_(showAtStart),
      context_(std::make_unique<AppContext>(binding_)) {}

CPylonApp::~CPylonApp() {
    // The frame's callbacks and windows go before the libraries they call.
    frame_.reset();
    binding_.release();
}

void CPylonApp::refuseStart(const QString& what, const QStringList& details) {
    // Texts come from the command library, which may be the thing missing,
    // so this one message is our own.
    const QString text =
        QStringLiteral("Pylon cannot start: %1\n\n%2").arg(what, details.join(QLatin1Char('\n')));
    qCWarning(pylon::lcStartup).noquote()
        << QStringLiteral("cannot start: %1 %2").arg(what, details.join(QStringLiteral("; ")));
    pylon::BoxRequest request;
    request.caption = QStringLiteral("Pylon");
    request.text = text;
    request.icon = pylon::BoxIcon::Error;
    context_->boxes.show(request);
    exitCode_ = kStartRefused;
}

bool CPylonApp::InitInstance() {
    pylon::logIniProblems();
    const CProfile profile(exe_);
    QString iniPath = profile.ConfigPath();
    if (iniPath.isEmpty()) {
        // The libraries' default names are tried all the same; the refusal
        // that follows names them.
        qCWarning(pylon::lcIni).noquote()
            << QStringLiteral("no pylon.ini found; looked for %1")
                   .arg(profile.ConfigCandidates().join(QStringLiteral(", ")));
        iniPath = profile.IniPath();
    }
    binding_.bind(iniPath, profile.ExeDir());
    if (const QStringList problems = binding_.problems(); !problems.isEmpty()) {
        refuseStart(QStringLiteral("a token library is missing or incomplete."), problems);
        return false;
    }

    AppContext& ctx = *context_;
    ctx.values.WindowTitle = StartupValues::fetchWindowTitle(binding_);
    ctx.boxes.setDefaultCaption(ctx.values.WindowTitle);
    const uint16_t systemLanguage = pylon::languageIdFor(QLocale::system());
    pylon::alignLanguage(binding_, systemLanguage);
    // Qt's own buttons in the language of the library's texts.
    qtTranslations_ =
        pylon::installQtTranslations(pylon::currentLanguageId(binding_, systemLanguage));

    const pylon::RuntimeDir runtime = pylon::userRuntimeDir();
    if (runtime.path.isEmpty()) {
        refuseStart(QStringLiteral("there is no private place for its instance lock."),
                    {runtime.error});
        return false;
    }
    instance_ =
        std::make_unique<pylon::SingleInstance>(QString::fromLatin1(kInstanceKey), runtime.path);
    switch (instance_->claim()) {
        case pylon::SingleInstance::Claim::First:
            break;
        case pylon::SingleInstance::Claim::Answered:
            // The first instance has shown its window, or has none yet;
            // either way this start is done.
            exitCode_ = 0;
            return false;
        case pylon::SingleInstance::Claim::Failed:
            refuseStart(QStringLiteral("the single-instance check failed."), {instance_->error()});
            return false;
    }

    ctx.values.fetchRest(binding_);
    doc_.OnNewDocument(ctx.values.WindowTitle);
    frame_ = std::make_unique<CMainFrame>(ctx, doc_);
    frame_->setTray(pylon::findTray(kTrayQuestionMs));
    if (!frame_->create()) {
        qCWarning(pylon::lcStartup) << "cannot start: the main window could not be created";
        frame_.reset();
        exitCode_ = 3;
        return false;
    }
    QObject::connect(instance_.get(), &pylon::SingleInstance::showRequested, frame_.get(),
                     [this](bool* handled) {
                         showFrame();
                         *handled = true;
                     });

    frame_->setWindowTitle(ctx.values.WindowTitle);
    // Without a tray there is no other way in, so the window shows at once.
    if (showAtStart_) {
        showFrame();
    } else if (frame_->trayAvailable()) {
        frame_->hide();
    } else {
        frame_->showNormal();
        frame_->raise();
        frame_->activateWindow();
    }
    return true;
}

void CPylonApp::showFrame() {
    frame_->showWindow();
}

int CPylonApp::ExitInstance() {
    frame_.reset();
    binding_.release();
    return exitCode_;
}
