#pragma once

#include <QByteArray>
#include <QString>

namespace pylon {

// A PIN as the libraries receive it (UTF-8). The bytes are overwritten before
// they are released, so a freed buffer never keeps the secret. Copies are
// refused: a shared buffer could not be wiped in place.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(const QString& text) : bytes_(text.toUtf8()) {}
    ~SecretBytes() { wipe(); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    void assign(const QString& text) {
        wipe();
        bytes_ = text.toUtf8();
    }
    void wipe() {
        bytes_.fill('\0');
        bytes_.clear();
    }

    const char* c_str() const { return bytes_.constData(); }
    qsizetype size() const { return bytes_.size(); }
    bool isEmpty() const { return bytes_.isEmpty(); }
    bool operator==(const SecretBytes& other) const { return bytes_ == other.bytes_; }

private:
    QByteArray bytes_;
};

}  // namespace pylon
