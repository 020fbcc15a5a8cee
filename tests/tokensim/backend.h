#pragma once

#include "tokenapi.h"

#include <QLibrary>
#include <QTest>

#include <memory>

// The two backend libraries loaded the way the tool loads them: QLibrary on
// the built files, entry points resolved by name.
class Backend {
public:
    Backend();
    bool loaded() const { return qlc_->isLoaded() && rel_->isLoaded(); }
    QString errorString() const { return qlc_->errorString() + ' ' + rel_->errorString(); }

    template <class Fn>
    Fn qlc(const char* name) const {
        return reinterpret_cast<Fn>(qlc_->resolve(name));
    }
    template <class Fn>
    Fn rel(const char* name) const {
        return reinterpret_cast<Fn>(rel_->resolve(name));
    }

private:
    std::unique_ptr<QLibrary> qlc_;
    std::unique_ptr<QLibrary> rel_;
};

// Resolves a typed entry point or fails the running test.
#define RESOLVE(lib, name)                      \
    auto name = backend.lib<PFN_##name>(#name); \
    QVERIFY2(name != nullptr, #name " is not exported")
