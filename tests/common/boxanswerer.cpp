#include "boxanswerer.h"

#include "xsession.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

namespace {

// The rule that frames each part of a box's copy.
const QString kRule = QStringLiteral("---------------------------\n");

}  // namespace

BoxAnswerer::BoxAnswerer(const XSession& x, qint64 pid) : x_(x), pid_(pid) {
    thread_.reset(QThread::create([this] { watch(); }));
    thread_->start();
}

BoxAnswerer::~BoxAnswerer() {
    {
        const QMutexLocker lock(&mutex_);
        ending_ = true;
        wake_.wakeAll();
    }
    thread_->wait();
}

QList<BoxAnswerer::Box> BoxAnswerer::boxes() const {
    const QMutexLocker lock(&mutex_);
    return boxes_;
}

QStringList BoxAnswerer::texts() const {
    QStringList texts;
    for (const Box& box : boxes()) {
        texts << box.text;
    }
    return texts;
}

bool BoxAnswerer::noneShown() const {
    return boxes().isEmpty() && x_.visibleDialogsOf(pid_).isEmpty();
}

std::optional<BoxAnswerer::Box> BoxAnswerer::parse(const QString& copied) {
    // Rule, caption, rule, text, rule, buttons, rule; each part ends its line.
    const QStringList parts = copied.split(kRule);
    if (parts.size() != 5 || !parts[0].isEmpty() || !parts[4].isEmpty()) {
        return std::nullopt;
    }
    for (int i = 1; i <= 3; ++i) {
        if (!parts[i].endsWith(QLatin1Char('\n'))) {
            return std::nullopt;
        }
    }
    return Box{parts[1].chopped(1), parts[2].chopped(1), parts[3].chopped(1)};
}

bool BoxAnswerer::pause(int ms) {
    const QMutexLocker lock(&mutex_);
    if (!ending_) {
        wake_.wait(&mutex_, ms);
    }
    return !ending_;
}

void BoxAnswerer::watch() {
    while (pause(200)) {
        for (const QString& window : x_.visibleDialogsOf(pid_)) {
            if (ignored_.contains(window)) {
                continue;
            }
            if (!read_.contains(window)) {
                const std::optional<Box> box = read(window);
                if (!box) {
                    continue;
                }
                read_.insert(window);
                const QMutexLocker lock(&mutex_);
                boxes_ << *box;
            }
            answer(window);
        }
    }
}

std::optional<BoxAnswerer::Box> BoxAnswerer::read(const QString& window) {
    // A busy tool (a sanitizer build on a loaded machine) may take its time
    // over the key; a dialog that never copies a box's text is no box.
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        // Emptied first, so an earlier box's copy cannot pass for this one's.
        x_.clearClipboard();
        if (!x_.focusWindow(window)) {
            return std::nullopt;  // gone, or not to be focused yet: look again later
        }
        x_.pressKeys({QStringLiteral("ctrl+c")});
        const QDeadlineTimer copied(2000);
        do {
            if (std::optional<Box> box = parse(x_.clipboardText())) {
                return box;
            }
        } while (!copied.hasExpired() && pause(100));
        if (!pause(0)) {
            return std::nullopt;
        }
    }
    ignored_.insert(window);
    return std::nullopt;
}

void BoxAnswerer::answer(const QString& window) {
    if (!x_.focusWindow(window)) {
        return;
    }
    x_.pressKeys({QStringLiteral("Return")});
    // Until it has gone: a second Return pressed while a slow tool still
    // works on the first could answer the next box unread.
    const QDeadlineTimer gone(20000);
    while (x_.visibleDialogsOf(pid_).contains(window) && !gone.hasExpired() && pause(100)) {
    }
}
