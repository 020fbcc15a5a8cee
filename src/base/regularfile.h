#pragma once

#include <QByteArray>
#include <QString>

namespace pylon::ini {

// Reads a whole file that must be a regular one. The open never blocks: a
// FIFO, a device or a socket under the name is refused, not waited on.
struct FileRead {
    enum Status { Ok, Missing, NotRegular, Unreadable };
    Status status = Missing;
    QByteArray data;
    QString problem;  // why it was refused or unreadable; empty otherwise
};

// Links are followed unless noFollow is set (then a link is NotRegular).
FileRead readRegularFile(const QString& path, bool noFollow = false);

// Why path cannot be opened as a regular file, or empty when it can or when
// nothing is there. Opens and checks only; reads nothing.
QString regularFileProblem(const QString& path);

// Where refusals and unreadable files are told (once per file and reason).
// Without a reporter they go to stderr; the tool routes them to its log.
using ProblemReporter = void (*)(const QString& path, const QString& problem);
void setProblemReporter(ProblemReporter reporter);
void reportProblem(const QString& path, const QString& problem);

}  // namespace pylon::ini
