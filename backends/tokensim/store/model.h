#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// The records the virtual backend keeps in its state directory. Plain values:
// every operation loads them fresh from disk and writes them back whole.
namespace tokensim {

// A salted PIN hash (PBKDF2-HMAC-SHA256) with its attempt counter.
struct PinRecord {
    QByteArray salt;
    QByteArray hash;
    int iterations = 0;
    int retries = 6;     // attempts left; 0 means locked
    int maxRetries = 6;  // a correct PIN restores retries to this
};

// Key-pair and certificate flags share the directory's bit layout.
inline constexpr std::uint32_t KeyExchange = 1;
inline constexpr std::uint32_t KeySignature = 2;

struct Container {
    QString name;
    int slot = 0;                // 0..2, position in the container directory
    std::uint32_t keyPairs = 3;  // KeyExchange | KeySignature
    QByteArray exchangeCert;     // DER; empty when absent
    QByteArray signatureCert;    // DER; empty when absent

    const QByteArray& cert(std::uint32_t keySpec) const {
        return keySpec == KeySignature ? signatureCert : exchangeCert;
    }
};

// What the PIN-change flag file holds when a token is made.
enum class PinTag { Missing, Zero, One, CharOne };

struct Token {
    QString id;  // directory name under tokens/
    QString label;
    QString serial;
    int model = 1;
    std::uint32_t totalSize = 65536;
    std::uint32_t freeSize = 32768;
    std::uint32_t appFlags = 1;
    std::uint32_t devState = 32;  // what QLGetDevState reports while inserted
    bool hasCid = false;          // false: the identifier is derived from the serial
    QByteArray cid;
    PinRecord userPin;
    PinRecord soPin;
    std::vector<Container> containers;

    QByteArray cardIdentifier() const;
    const Container* container(const QString& name) const;
    Container* container(const QString& name);
};

struct Reader {
    QString name;
    QString token;  // empty: no token inserted
};

// One insertion ('A') or removal ('R'), numbered from 1 in the order they happened.
struct ReaderEvent {
    qint64 seq = 0;
    char kind = 'A';
    QString reader;
};

// readers.json: the readers and the latest events; seq is the last event's number.
struct ReaderTable {
    std::vector<Reader> readers;
    std::vector<ReaderEvent> events;
    qint64 seq = 0;
};

// One certificate registered for the browser by CSPLoadCertToIE.
struct Registration {
    QString reader;
    QString token;
    QString container;
    std::uint32_t keySpec = 0;
    QString subject;
};

// An entry point forced to return code, for one reader or (empty) all.
struct Fault {
    QString entry;
    QString reader;
    std::uint32_t code = 0;
};

// The command library's PIN/CSP cache state.
struct CacheState {
    bool pinCache = false;
    bool cspCache = false;
    std::vector<QString> cachedPins;     // readers whose PIN was verified while caching
    std::vector<QString> pinCacheFlags;  // readers with HWSetPinCacheFlag(1)
};

}  // namespace tokensim
