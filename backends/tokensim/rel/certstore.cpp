// Certificate registration for the browser and the PIN/CSP cache. Both are
// records in the state directory, so tests and the CLI can see them.

#include "certgen.h"
#include "language.h"
#include "relcommon.h"
#include "storeconfig.h"

#include <QStringList>

#include <algorithm>
#include <map>

using namespace tokensim;

namespace {

// Builds one registration per non-empty certificate. Containers are visited in ascending slot
// order, and within each the key-exchange certificate comes before the signature one. For example,
// slot 2 holding both and slot 0 holding only a signature give: slot-0 signature, slot-2 exchange,
// slot-2 signature.
std::vector<Registration> registrationsOf(const QString& reader, const Token& token) {
    std::vector<Registration> list;
    // Sorting happens on pointers because the token is const and its containers keep their stored
    // order.
    std::vector<const Container*> bySlot;
    for (const Container& c : token.containers) {
        bySlot.push_back(&c);
    }
    // std::sort is not stable, so containers that share a slot number may come out in either
    // order.
    std::sort(bySlot.begin(), bySlot.end(),
              [](const Container* a, const Container* b) { return a->slot < b->slot; });
    for (const Container* c : bySlot) {
        for (std::uint32_t recipe : {KeyExchange, KeySignature}) {
            if (!c->cert(recipe).isEmpty()) {
                list.push_back(
                    {reader, token.id, c->name, recipe, subjectDisplayName(c->cert(recipe))});
            }
        }
    }
    return list;
}

// Reduces each registration to subject and key spec, and lets registrationReport format them under
// the token's label using the store's configuration.
QString report(const Store& store, const Token& token, const std::vector<Registration>& list) {
    std::vector<pylonbackend::ReportedCert> certs;
    for (const Registration& r : list) {
        certs.push_back({r.subject, r.keySpec});
    }
    return pylonbackend::registrationReport(StoreConfig(store), token.label, certs);
}

// Reader name -> id of the token now in it, for readers in names.
std::map<QString, QString> presentTokens(const Store& store, const char* names) {
    // A null or empty list gives an empty map. Readers with no token are skipped even when listed,
    // so every key holds a token.
    const std::vector<QString> listed = parseNameList(names);
    std::map<QString, QString> present;
    for (const Reader& r : store.readers()) {
        if (!r.token.isEmpty() && std::find(listed.begin(), listed.end(), r.name) != listed.end()) {
            present.emplace(r.name, r.token);
        }
    }
    return present;
}

// Applies edit to the cache state under guardCall with no reader; the result is whatever
// updateCache returns.
PYRESULT editCache(const char* entry, void (*edit)(CacheState&)) {
    return guardCall(entry, nullptr, [&](Store& store) { return store.updateCache(edit); });
}

}  // namespace

extern "C" {

PYLON_EXPORT PYRESULT CSPLoadCertToIE(const char* reader, int32_t* unused1, int32_t* unused2,
                                      int32_t* unused3, char* textOut, uint32_t* length) {
    return guardCall("CSPLoadCertToIE", reader, [&](Store& store) -> PYRESULT {
        return withToken(store, reader, [&](const Token& token) {
            const QString name = readerName(reader);
            const std::vector<Registration> added = registrationsOf(name, token);
            const PYRESULT result = store.updateRegistrations([&](auto& list) {
                // The reader's old entries are removed before the new ones are added, so loading
                // twice leaves one copy. A token with no certificates leaves the reader with none.
                std::erase_if(list, [&](const Registration& r) { return r.reader == name; });
                list.insert(list.end(), added.begin(), added.end());
            });
            // When storage fails, no output parameter is touched.
            if (result != PY_OK) {
                return result;
            }
            // All three counters are zeroed first, and only the first then gets the count. For
            // example, it gets 3 for one container with both certificates plus one with a single
            // certificate.
            for (int32_t* out : {unused1, unused2, unused3}) {
                if (out) {
                    *out = 0;
                }
            }
            if (unused1) {
                *unused1 = static_cast<int32_t>(added.size());
            }
            // Text is written only with a non-null buffer and a non-zero capacity in *length.
            // *length then becomes copyText's result; otherwise it stays as passed.
            if (textOut && length && *length > 0) {
                *length = static_cast<uint32_t>(
                    copyText(report(store, token, added).toUtf8(), textOut, *length));
            }
            return PY_OK;
        });
    });
}

// Keeps a registration only while its reader is listed and still holds the same token id. A reader
// whose token was swapped loses its entries, and a null list drops all of them.
PYLON_EXPORT PYRESULT CSPRefreshIECert(const char* readerList) {
    return guardCall("CSPRefreshIECert", nullptr, [&](Store& store) {
        const auto present = presentTokens(store, readerList);
        return store.updateRegistrations([&](auto& list) {
            std::erase_if(list, [&](const Registration& r) {
                const auto it = present.find(r.reader);
                return it == present.end() || it->second != r.token;
            });
        });
    });
}

// Empties the registration list for every reader at once.
PYLON_EXPORT PYRESULT CSPUnAllIECert(void) {
    return guardCall("CSPUnAllIECert", nullptr, [](Store& store) {
        return store.updateRegistrations([](auto& list) { list.clear(); });
    });
}

PYLON_EXPORT PYRESULT PYCreateCachedPin(void) {
    return editCache("PYCreateCachedPin", [](CacheState& c) { c.pinCache = true; });
}

PYLON_EXPORT PYRESULT PYCreateCachedCSP(void) {
    return editCache("PYCreateCachedCSP", [](CacheState& c) { c.cspCache = true; });
}

PYLON_EXPORT PYRESULT PYClearCachedCSP(void) {
    return editCache("PYClearCachedCSP", [](CacheState& c) { c.cspCache = false; });
}

// Empties the cached PIN list but leaves the pinCache and cspCache flags as they are.
PYLON_EXPORT PYRESULT PYClearAllCachedPin(void) {
    return editCache("PYClearAllCachedPin", [](CacheState& c) { c.cachedPins.clear(); });
}

// Drops cached PIN entries whose reader is unlisted or empty. Unlike CSPRefreshIECert, the token
// id is not compared, so a swapped token keeps the entry.
PYLON_EXPORT PYRESULT PYRefreshCachedPin(const char* readerList) {
    return guardCall("PYRefreshCachedPin", nullptr, [&](Store& store) {
        const auto present = presentTokens(store, readerList);
        return store.updateCache([&](CacheState& c) {
            std::erase_if(c.cachedPins, [&](const QString& r) { return !present.count(r); });
        });
    });
}

// Answers 1 when the reader name is in pinCacheFlags and 0 otherwise, reading a copy of the cache
// without writing.
PYLON_EXPORT PYRESULT HWGetPinCacheFlag(const char* reader, int32_t* flag) {
    return guardCall("HWGetPinCacheFlag", reader, [&](Store& store) -> PYRESULT {
        if (!validReader(reader) || !flag) {
            return PY_ERR_BAD_ARGUMENT;
        }
        const CacheState cache = store.cache();
        const auto& flags = cache.pinCacheFlags;
        *flag = std::find(flags.begin(), flags.end(), readerName(reader)) != flags.end() ? 1 : 0;
        return PY_OK;
    });
}

PYLON_EXPORT PYRESULT HWSetPinCacheFlag(const char* reader, int32_t flag) {
    return guardCall("HWSetPinCacheFlag", reader, [&](Store& store) -> PYRESULT {
        if (!validReader(reader)) {
            return PY_ERR_BAD_ARGUMENT;
        }
        const QString name = readerName(reader);
        return store.updateCache([&](CacheState& c) {
            // Erasing before the conditional append keeps each name at most once. Any non-zero
            // flag sets the name and zero clears it.
            std::erase(c.pinCacheFlags, name);
            if (flag) {
                c.pinCacheFlags.push_back(name);
            }
        });
    });
}

}  // extern "C"

TOKENSIM_CHECK_ABI(CSPLoadCertToIE);
TOKENSIM_CHECK_ABI(CSPRefreshIECert);
TOKENSIM_CHECK_ABI(CSPUnAllIECert);
TOKENSIM_CHECK_ABI(PYCreateCachedPin);
TOKENSIM_CHECK_ABI(PYCreateCachedCSP);
TOKENSIM_CHECK_ABI(PYClearCachedCSP);
TOKENSIM_CHECK_ABI(PYClearAllCachedPin);
TOKENSIM_CHECK_ABI(PYRefreshCachedPin);
TOKENSIM_CHECK_ABI(HWGetPinCacheFlag);
TOKENSIM_CHECK_ABI(HWSetPinCacheFlag);
