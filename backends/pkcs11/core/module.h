#pragma once

#include "p11.h"

#include <QString>

namespace pylonp11 {

// One loaded and initialised PKCS#11 module. A path is loaded as given, a
// bare name through the loader's search order. Finalised and unloaded with
// the object, unless the module was already initialised by someone else in
// the process (then that owner finalises it).
class Module {
public:
    explicit Module(const QString& path);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    CK_FUNCTION_LIST* functions() const { return functions_; }  // null when unusable
    const QString& problem() const { return problem_; }
    bool ownsInitialisation() const { return finalize_; }
    // Finalises now (ends a blocking C_WaitForSlotEvent); the destructor then
    // only unloads.
    void finalize();
    // libraryDescription of C_GetInfo, trimmed; empty when unknown.
    const QString& description() const { return description_; }

private:
    void* handle_ = nullptr;
    CK_FUNCTION_LIST* functions_ = nullptr;
    bool finalize_ = false;
    QString problem_;
    QString description_;
};

// A fixed-width PKCS#11 text field with its trailing blanks removed; bytes
// that are not UTF-8 come out as replacement characters.
QString blankPadded(const CK_UTF8CHAR* field, std::size_t size);

}  // namespace pylonp11
