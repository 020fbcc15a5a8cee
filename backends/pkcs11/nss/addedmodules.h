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
QList<AddedModule> readAddedModules();
// Replaces the record (atomically); an empty list removes the file.
bool writeAddedModules(const QList<AddedModule>& modules);

}  // namespace pylonnss
