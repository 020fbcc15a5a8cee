/*
 * Hands addresses to programs the tool cannot talk back to. launch() refuses an option-like
 * address and otherwise starts the program detached, so it does not wait for that program.
 * LaunchedBrowser runs the configured program with its arguments followed by the address.
 * DesktopOpener passes the address alone to xdg-open. Neither can list pages, so pages() is always
 * empty. The first call also logs why closing is impossible.
 */
#include "launchedbrowser.h"

#include "support/logging.h"

#include <QProcess>

namespace pylon {

namespace {

// Starts program detached (an argument list, no shell) unless the address
// would read as an option.
void launch(const QString& program, const QStringList& arguments, const QString& address) {
    // Checked before starting anything, so a refused address never reaches the program.
    if (IsOptionLike(address)) {
        qCWarning(lcBrowser).noquote()
            << "address" << address << "refused: it starts with \"-\" and" << program
            << "would read it as an option";
        return;
    }
    // startDetached takes the arguments as a list, so spaces or shell characters in the address
    // stay inside one argument.
    if (QProcess::startDetached(program, arguments)) {
        qCInfo(lcBrowser).noquote() << "opened" << address << "with" << program;
    } else {
        qCWarning(lcBrowser).noquote() << "could not start" << program << "for" << address;
    }
}

// The flag belongs to each browser object, so the warning appears once per object however often
// pages are asked for.
void explainClosing(bool& explained, const QString& program) {
    if (!explained) {
        explained = true;
        qCWarning(lcBrowser).noquote()
            << "browser windows opened with" << program
            << "cannot be closed when the token is removed; only a Chromium-family or "
               "Firefox browser started by Pylon can be";
    }
}

}  // namespace

LaunchedBrowser::LaunchedBrowser(BrowserSettings settings) : settings_(std::move(settings)) {}

QStringList LaunchedBrowser::argumentsFor(const QString& address) const {
    return settings_.arguments + QStringList{address};
}

void LaunchedBrowser::open(const QString& address) {
    launch(settings_.program, argumentsFor(address), address);
}

std::vector<BrowserPage> LaunchedBrowser::pages() {
    // An empty list means no page is ever found to close.
    explainClosing(closingExplained_, settings_.program);
    return {};
}

void DesktopOpener::open(const QString& address) {
    launch(QStringLiteral("xdg-open"), {address}, address);
}

std::vector<BrowserPage> DesktopOpener::pages() {
    explainClosing(closingExplained_, QStringLiteral("xdg-open"));
    return {};
}

}  // namespace pylon
