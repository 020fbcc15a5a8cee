#pragma once

#include <QString>

// The document holds no data; it only carries the window title.
class CPylonDoc {
public:
    void OnNewDocument(const QString& windowTitle) { title_ = windowTitle; }
    const QString& title() const { return title_; }

private:
    QString title_;
};
