#pragma once

#include <QList>
#include <QString>

namespace pylonnss {

// A module Pylon listed in an NSS database, so that withdrawal removes that
// and nothing the user listed.
struct AddedModule {
    QString dir;  // the database directory
    QString name;
    QString library;
    bool operator==(const AddedModule&) const = default;
};

// The record lives in $XDG_STATE_HOME/pylon/nss-modules (default
// ~/.local/state): one tab-separated line per module. It outlives the
// process, so a start after a crash withdraws what the last run left.
QString addedModulesPath();

struct Record {
    QList<AddedModule> modules;
    QString problem;  // why the file was not read (a link, a FIFO, too large)
};
// Never follows a link and never blocks; a record larger than 64 KB is not read.
Record readAddedModules();

// Replaces the record (atomically, by a rename in its folder); an empty
// list removes the file. Never writes through a link: a link or other
// non-regular file at the record's name is left alone. Empty on success,
// else why not.
QString writeAddedModules(const QList<AddedModule>& modules);

}  // namespace pylonnss
