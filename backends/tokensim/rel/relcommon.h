#pragma once

#include "entryguard.h"
#include "store.h"
#include "textcopy.h"
#include "tokenapi.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

// Helpers shared by the command library's entry points.
namespace tokensim {

bool validReader(const char* reader);
QString readerName(const char* reader);

using pylonbackend::copyText;

// "a\0b\0\0" as a list; a null pointer is the empty list.
std::vector<QString> parseNameList(const char* list);

// Runs use on the token in reader; PY_ERR_BAD_ARGUMENT for a bad name,
// PY_ERR_NO_TOKEN for an unknown or empty reader.
template <class Use>
PYRESULT withToken(const Store& store, const char* reader, Use&& use) {
    if (!validReader(reader)) {
        return PY_ERR_BAD_ARGUMENT;
    }
    const auto token = store.tokenInReader(readerName(reader));
    return token ? use(*token) : PY_ERR_NO_TOKEN;
}

// The same for a change that is written back when the edit marks it dirty.
inline PYRESULT editToken(Store& store, const char* reader, const Store::TokenEdit& edit) {
    return validReader(reader) ? store.updateTokenInReader(readerName(reader), edit)
                               : PY_ERR_BAD_ARGUMENT;
}

}  // namespace tokensim
