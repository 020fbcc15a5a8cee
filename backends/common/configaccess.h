#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// What the configuration and language entry points shared by both command
// libraries need from the library they are linked into.
namespace pylonbackend {

// Section [Config] as the library keeps it: values a user changed first,
// then the library's own INI file beside it.
class ConfigAccess {
public:
    virtual ~ConfigAccess() = default;
    virtual std::optional<QString> value(const QString& key) const = 0;
    // Integer reading as the INI layer does it ("12ab" is 12); fallback when unset.
    virtual int intValue(const QString& key, int fallback) const = 0;
    // false when the value cannot be stored.
    virtual bool setValue(const QString& key, const QString& value) = 0;

    QString text(const QString& key, const QString& fallback) const {
        return value(key).value_or(fallback);
    }
};

using ConfigWork = std::function<std::uint32_t(ConfigAccess&)>;

// Defined once by each command library. runConfigEntry is the frame of an
// exported entry point (the library's own checks, logging and exception
// barrier; onError when work throws). runQuietEntry is the same for the
// language texts, which the tool calls too often for fault injection; it
// returns false when work could not run.
std::uint32_t runConfigEntry(const char* entry, std::uint32_t onError,
                             const ConfigWork& work) noexcept;
bool runQuietEntry(const char* entry, const ConfigWork& work) noexcept;

}  // namespace pylonbackend

// Placed after an exported definition: fails the build when its signature
// drifts from the typedef in tokenapi.h.
#define PYLON_CHECK_ABI(name) \
    static_assert(std::is_same_v<decltype(&name), PFN_##name>, #name " does not match tokenapi.h")
