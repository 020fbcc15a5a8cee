#pragma once

#include "configaccess.h"
#include "store.h"

namespace tokensim {

// The Store's configuration (<state>/config.ini, then tokensim-rel.ini) as the
// shared entry points read it.
class StoreConfig : public pylonbackend::ConfigAccess {
public:
    explicit StoreConfig(const Store& store) : store_(store) {}
    std::optional<QString> value(const QString& key) const override;
    int intValue(const QString& key, int fallback) const override;
    bool setValue(const QString& key, const QString& value) override;

private:
    const Store& store_;
};

}  // namespace tokensim
