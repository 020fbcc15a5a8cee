#pragma once

#include "model.h"
#include "tokenapi.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tokensim {

// The state directory: readers, tokens, registrations, faults, cache state and
// configuration, shared by the CLI, both libraries and the tests.
//
//   <dir>/lock               flock target (StateLock)
//   <dir>/readers.json       reader names in creation order, each with its token id,
//                            and the latest insertions and removals, numbered; the
//                            device library's watcher follows it. One file, so the
//                            table and its journal change in the same rename.
//   <dir>/tokens/<id>/       token.json, <slot>-exchange.der, <slot>-signature.der, pinflag
//   <dir>/tmp/               files and token directories being built (see StateLock)
//   <dir>/registrations.json certificates registered by CSPLoadCertToIE
//   <dir>/faults.json        injected results
//   <dir>/cache.json         PIN/CSP cache state
//   <dir>/config.ini         [Config] values, read before tokensim-rel.ini
//
// Every method takes the state lock itself and reads the files afresh; none
// may be called from inside an update callback (the lock is not re-entrant).
// A file that exists but does not parse is never written over: the method
// throws StoreError naming the file and the damage, as it does for a state
// directory that is not private (see stateDirProblem).
class Store {
public:
    Store();  // resolveStateDir()
    explicit Store(QString dir);

    const QString& dir() const { return dir_; }
    QString readersPath() const;
    QString configPath() const;

    // ---- readers ----
    std::vector<Reader> readers() const;
    std::optional<Reader> reader(const QString& name) const;
    // The token inserted in reader; nullopt for an unknown or empty reader.
    std::optional<Token> tokenInReader(const QString& reader) const;
    // Reads readers.json; a state directory without one has ReaderCount
    // (config, default 4) empty readers "Virtual Reader 0".. .
    ReaderTable readerTable() const;
    PYRESULT addReader(const QString& name);
    PYRESULT deleteReader(const QString& name);  // refuses a reader holding a token
    // Inserts token id into reader (created on demand), or into the first free
    // reader when reader is empty (StoreError when every reader holds a token:
    // a driver's reader set does not grow by itself).
    // On success *used receives the reader's name.
    PYRESULT insert(const QString& id, const QString& reader, QString* used = nullptr);
    // Takes the token out of a reader; name may be a reader or a token id.
    PYRESULT remove(const QString& readerOrToken);

    // ---- tokens ----
    std::vector<Token> tokens() const;
    std::optional<Token> token(const QString& id) const;
    // Every token directory, damaged ones with what is wrong instead of a token.
    struct TokenEntry {
        QString id;
        std::optional<Token> token;
        QString damage;
    };
    std::vector<TokenEntry> tokenEntries() const;
    PYRESULT createToken(const Token& token, PinTag tag);
    PYRESULT deleteToken(const QString& id);  // removes it from its reader first
    // Runs edit on the stored token under the exclusive lock; the token is
    // written back when edit sets *dirty, whatever edit returns.
    using TokenEdit = std::function<PYRESULT(Token& token, bool* dirty)>;
    // A new content (nullopt: none) of the PIN-change flag file, written in
    // the same change as the token when edit sets *dirty.
    struct FlagChange {
        std::optional<QByteArray> content;
    };
    PYRESULT updateToken(const QString& id, const TokenEdit& edit,
                         const std::optional<FlagChange>& flag = std::nullopt);
    PYRESULT updateTokenInReader(const QString& reader, const TokenEdit& edit);

    // Files on the token in a reader: the PIN-change flag file (FlagFile) and
    // the elementary files of the low-level commands ("ef-XXXX"). content is
    // nullopt for a missing file; edit may create, change or drop it.
    using FileEdit = std::function<PYRESULT(std::optional<QByteArray>& content)>;
    PYRESULT updateTokenFile(const QString& reader, const QString& file, const FileEdit& edit);
    std::optional<QByteArray> flagFile(const QString& id) const;
    PYRESULT setFlagFile(const QString& id, const std::optional<QByteArray>& content);

    // ---- certificate registrations ----
    std::vector<Registration> registrations() const;
    PYRESULT updateRegistrations(const std::function<void(std::vector<Registration>&)>& edit);

    // ---- faults ----
    std::vector<Fault> faults() const;
    PYRESULT setFault(const Fault& fault);  // replaces one for the same entry and reader
    PYRESULT clearFaults();
    // The code to return instead of running entry for reader, if any.
    std::optional<std::uint32_t> faultFor(const char* entry, const char* reader) const;

    // ---- cache state ----
    CacheState cache() const;
    PYRESULT updateCache(const std::function<void(CacheState&)>& edit);

private:
    QString tokenDir(const QString& id) const;
    ReaderTable loadReaders() const;
    // Writes the table with an event per (kind, reader) in changes appended to its journal.
    bool saveReaders(ReaderTable table, const std::vector<std::pair<char, QString>>& changes) const;
    std::optional<Token> loadToken(const QString& id) const;
    // Writes token over before: the one file that changed (token.json or the
    // flag file) when that is all, else a whole new directory swapped in for
    // the old one.
    bool saveToken(const Token& before, const Token& token,
                   const std::optional<FlagChange>& flag) const;
    bool buildTokenDir(const Token& token, const QString& path, const QString& copyFrom,
                       const std::optional<FlagChange>& flag) const;
    std::optional<QString> tokenIdInReader(const QString& reader) const;

    QString dir_;
};

// Why token is not storable, or empty when it is. Checks the limits the ABI
// and the tool rely on (label <= 32 bytes, serial <= 16, card identifier <= 255
// bytes, at most three containers in distinct slots, ...).
QString validateToken(const Token& token);
QString validateReaderName(const QString& name);
// Why text (what names it: "label", "container name", ...) cannot be stored:
// a control character (line break, ESC, ...) would reach terminals and the
// tool's windows raw. Empty when it can.
QString controlCharacterProblem(const QString& what, const QString& text);

inline const QString FlagFile = QStringLiteral("pinflag");
inline constexpr int DefaultReaderCount = 4;
inline constexpr int MaxReaderCount = 256;
// The readers.json of dir as it stands; nullopt when there is none. Throws
// StoreError when it is damaged.
std::optional<ReaderTable> readReaderTable(const QString& path);

// Default content of the PIN-change flag file for a tag state; nullopt for Missing.
std::optional<QByteArray> flagFileContent(PinTag tag);

}  // namespace tokensim
