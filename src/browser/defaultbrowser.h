#pragma once

#include <QString>
#include <QStringList>

namespace pylon {

// The program of the user's default web browser as the desktop records it
// (the handler of https, then http, in the mimeapps.list files, read as
// xdg-mime reads them): the first word of its desktop entry's Exec line.
// Empty when none is set or its entry is missing. Reads a few small files;
// runs no program.
QString DefaultWebBrowserProgram();

// The mimeapps.list files in the order they are consulted.
QStringList MimeAppsFiles();

}  // namespace pylon
