#pragma once

#include <QValidator>

namespace pylon {

// Refuses any edit that would make the text longer than a byte limit in
// UTF-8, so fixed library buffers never see a cut character.
class Utf8ByteLimitValidator : public QValidator {
    Q_OBJECT
public:
    Utf8ByteLimitValidator(int maxBytes, QObject* parent);

    State validate(QString& input, int& pos) const override;

private:
    int maxBytes_;
};

}  // namespace pylon
