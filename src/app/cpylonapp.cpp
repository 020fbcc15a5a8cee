#include "cpylonapp.h"

#include "app/cmainframe.h"
#include "app/languagealignment.h"
#include "ini/cprofile.h"
#include "platform/langid.h"
#include "platform/singleinstance.h"

#include <QLocale>
#include <QSystemTrayIcon>

#include <cstdio>

CPylonApp::CPylonApp(QString executablePath)
    : exe_(std::move(executablePath)), context_(std::make_unique<AppContext>(binding_)) {}

CPylonApp::~CPylonApp() {
    // The frame's callbacks and windows go before the libraries they call.
    frame_.reset();
    binding_.release();
}

bool CPylonApp::reportUnloadableLibraries() {
    QStringList problems;
    for (const auto* lib : {&binding_.device(), &binding_.command()}) {
        if (!lib->loaded) {
            problems << QStringLiteral("%1: %2").arg(lib->file, lib->error);
        }
    }
    if (problems.isEmpty()) {
        return false;
    }
    // No language texts exist without the command library, so this one
    // message is our own.
    const QString text =
        QStringLiteral("Pylon cannot start: a token library could not be loaded.\n\n%1")
            .arg(problems.join(QLatin1Char('\n')));
    std::fprintf(stderr, "%s\n", qPrintable(text));
    pylon::BoxRequest request;
    request.caption = QStringLiteral("Pylon");
    request.text = text;
    request.icon = pylon::BoxIcon::Error;
    context_->boxes.show(request);
    return true;
}

bool CPylonApp::InitInstance() {
    const CProfile profile(exe_);
    binding_.bind(profile.IniPath(), profile.ExeDir());
    if (reportUnloadableLibraries()) {
        exitCode_ = 2;
        return false;
    }

    AppContext& ctx = *context_;
    ctx.values.WindowTitle = StartupValues::fetchWindowTitle(binding_);
    ctx.boxes.setDefaultCaption(ctx.values.WindowTitle);
    pylon::alignLanguage(binding_, pylon::languageIdFor(QLocale::system()));

    instance_ = std::make_unique<pylon::SingleInstance>(QString::fromLatin1(kInstanceKey));
    if (!instance_->claim()) {
        // The first instance shows its window when it has one; either way
        // this one ends.
        instance_->askFirstToShow();
        exitCode_ = 0;
        return false;
    }

    ctx.values.fetchRest(binding_);
    doc_.OnNewDocument(ctx.values.WindowTitle);
    frame_ = std::make_unique<CMainFrame>(ctx, doc_);
    if (!frame_->create()) {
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
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        frame_->hide();
    } else {
        showFrame();
    }
    return true;
}

void CPylonApp::showFrame() {
    frame_->showNormal();
    frame_->raise();
    frame_->activateWindow();
}

int CPylonApp::ExitInstance() {
    frame_.reset();
    binding_.release();
    return exitCode_;
}
