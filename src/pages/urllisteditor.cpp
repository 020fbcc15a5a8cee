/*
 * Keeps the address list in case-insensitive order as entries arrive. load rebuilds the list by
 * passing each stored entry through add, so an empty or multi-line entry in the file is dropped
 * and an unsorted file comes back sorted. save writes the list and the switch as they are.
 */
#include "urllisteditor.h"

#include "browser/urlset.h"

#include <algorithm>

void UrlListEditor::load(const QString& urlSetPath) {
    openOnInsertion_ = pylon::ReadSetEvent(urlSetPath) != 0 ? 1 : 0;
    entries_.clear();
    for (const QString& entry : pylon::ReadUrlList(urlSetPath)) {
        add(entry);
    }
}

bool UrlListEditor::save(const QString& urlSetPath) const {
    return pylon::SaveUrlList(urlSetPath, openOnInsertion_, entries_);
}

bool UrlListEditor::holdsLineBreak(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) ||
               c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

int UrlListEditor::add(const QString& text) {
    if (text.isEmpty()) {
        return kEmpty;
    }
    if (holdsLineBreak(text)) {
        return kLineBreak;
    }
    // upper_bound puts a new entry after any equal ones. With "a" and "B" in the list, adding "b"
    // gives row 2.
    const auto at = std::upper_bound(
        entries_.begin(), entries_.end(), text,
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    const int row = int(at - entries_.begin());
    entries_.insert(row, text);
    return row;
}

bool UrlListEditor::remove(int row) {
    if (row < 0 || row >= entries_.size() || entries_[row].isEmpty()) {
        return false;
    }
    entries_.removeAt(row);
    return true;
}
