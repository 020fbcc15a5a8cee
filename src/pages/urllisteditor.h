#pragma once

#include <QString>
#include <QStringList>

// What the web settings page edits: the address list, kept in the list
// box's order (letter case ignored, a new entry after equal ones), and the
// open-on-insertion switch. No widgets, so tests drive it directly.
class UrlListEditor {
public:
    // Replaces the contents with what the file holds.
    void load(const QString& urlSetPath);
    // False when the file could not be written; the contents stay as they are.
    bool save(const QString& urlSetPath) const;

    // The row the text went to, or kEmpty / kLineBreak (nothing added). An
    // entry holding a line break could never be written as one INI value.
    int add(const QString& text);
    static constexpr int kEmpty = -1;
    static constexpr int kLineBreak = -2;
    static bool holdsLineBreak(const QString& text);
    // False without a valid row or for an empty item.
    bool remove(int row);
    void toggleOpenOnInsertion() { openOnInsertion_ = openOnInsertion_ != 0 ? 0 : 1; }

    const QStringList& entries() const { return entries_; }
    int openOnInsertion() const { return openOnInsertion_; }

private:
    QStringList entries_;
    int openOnInsertion_ = 0;
};
