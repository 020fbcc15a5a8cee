/*
 * Implements the tokensim subcommands on top of Arguments and Store. runCommand looks up args[0]
 * in a fixed table and hands the remaining words to that handler. Each handler checks its
 * arguments, printing the problem and returning Usage when they are wrong, then performs its store
 * operation. finish() maps the resulting PYRESULT to Done or Failed and prints a readable reason.
 * Exceptions escaping a handler are printed and become Failed.
 */
#include "commands.h"

#include "arguments.h"
#include "config.h"
#include "entrynames.h"
#include "output.h"
#include "statedir.h"
#include "store.h"
#include "tokenoptions.h"

#include <QFileInfo>

#include <functional>
#include <map>

namespace tokensim::cli {
namespace {

using Handler = std::function<int(const QStringList&)>;

// Parses args for a command; on error reports it and yields nullopt.
std::optional<Arguments> parse(const QStringList& args, const std::vector<OptionDef>& defs,
                               int minPositional, int maxPositional, const char* usage) {
    // The positional count is checked only when option parsing succeeded, so an unknown option is
    // reported in preference to a wrong number of words.
    Arguments parsed(args, defs);
    QString error = parsed.error();
    if (error.isEmpty() && (parsed.positional().size() < minPositional ||
                            parsed.positional().size() > maxPositional)) {
        // The usage line replaces the count problem entirely; for example, "insert" alone prints
        // "usage: tokensim insert TOKEN [READER]".
        error = QStringLiteral("usage: tokensim %1").arg(QString::fromLatin1(usage));
    }
    if (!error.isEmpty()) {
        err(error);
        return std::nullopt;
    }
    return parsed;
}

// Maps the store's known codes to words. Any other code prints as eight zero-padded hex digits, so
// 0x1f becomes "error 0000001f".
QString describe(PYRESULT code) {
    switch (code) {
        case PY_ERR_NOT_FOUND:
            return QStringLiteral("no such token");
        case PY_ERR_NO_TOKEN:
            return QStringLiteral("no token there");
        case PY_ERR_BAD_ARGUMENT:
            return QStringLiteral(
                "refused (occupied reader, token already inserted, or bad value)");
        case PY_ERR_STORAGE:
            return QStringLiteral("cannot write the state directory");
        default:
            return QStringLiteral("error 0x%1").arg(code, 8, 16, QLatin1Char('0'));
    }
}

// PY_OK returns Done silently. Any other code prints "what: reason" on stderr and yields Failed,
// exit 1.
int finish(PYRESULT code, const QString& what) {
    if (code == PY_OK) {
        return Done;
    }
    err(QStringLiteral("%1: %2").arg(what, describe(code)));
    return Failed;
}

// Describes the flag file by its first byte: no file, an empty file, byte 0, byte 1, ASCII '1', or
// the byte in hex such as 0x7f. Later bytes are ignored.
QString pinTagText(const std::optional<QByteArray>& flag) {
    if (!flag) {
        return QStringLiteral("missing");
    }
    if (flag->isEmpty()) {
        return QStringLiteral("empty");
    }
    switch (flag->at(0)) {
        case 0:
            return QStringLiteral("zero");
        case 1:
            return QStringLiteral("one");
        case '1':
            return QStringLiteral("char1");
        default:
            return QStringLiteral("0x%1").arg(static_cast<unsigned char>(flag->at(0)), 2, 16,
                                              QLatin1Char('0'));
    }
}

// Stops at the first bad recipe and prints its error, so no partial list is returned. Every recipe
// gets the same default days.
std::optional<std::vector<ContainerSpec>> parseContainers(const QStringList& specs, int days) {
    std::vector<ContainerSpec> list;
    for (const QString& text : specs) {
        QString error;
        auto recipe = parseContainer(text, days, &error);
        if (!recipe) {
            err(error);
            return std::nullopt;
        }
        list.push_back(*recipe);
    }
    return list;
}

// A command that takes token facts and container recipes: the arguments,
// the facts and the containers named by containerOption, or nothing after
// the problem has been printed.
struct TokenCommand {
    Arguments args;
    FactOptions facts;
    // These are parsed from containerOption's values, in command-line order.
    std::vector<ContainerSpec> containers;
};

std::optional<TokenCommand> parseTokenCommand(const QStringList& args,
                                              std::vector<OptionDef> extraDefs, int minPositional,
                                              int maxPositional, const char* usage,
                                              const char* containerOption) {
    // The fact options come first, so if extraDefs repeats a name, find_if in Arguments matches
    // the fact definition.
    auto defs = factOptionDefs();
    defs.insert(defs.end(), extraDefs.begin(), extraDefs.end());
    auto parsed = parse(args, defs, minPositional, maxPositional, usage);
    if (!parsed) {
        return std::nullopt;
    }
    FactOptions facts;
    if (const QString error = parseFacts(*parsed, &facts); !error.isEmpty()) {
        err(error);
        return std::nullopt;
    }
    // Certificates last 365 days unless --cert-days was given; a recipe's own DAYS field overrides
    // either value.
    auto containers =
        parseContainers(parsed->values(containerOption), facts.certDays.value_or(365));
    if (!containers) {
        return std::nullopt;
    }
    return TokenCommand{std::move(*parsed), std::move(facts), std::move(*containers)};
}

// Creates the token, or prints why the store refused it.
auto createOrReport(Store& store, const TokenSpec& recipe) {
    QString error;
    auto token = createToken(store, recipe, &error);
    if (!token) {
        err(error);
    }
    return token;
}

int create(const QStringList& args) {
    // --container takes a value and may repeat, --insert is a plain flag, and --reader takes one
    // value; at most one positional ID is allowed.
    auto command =
        parseTokenCommand(args, {{"container", true, true}, {"insert", false}, {"reader"}}, 0, 1,
                          "create [ID] [options] [--insert [--reader R]]", "container");
    if (!command) {
        return Usage;
    }
    const Arguments* parsed = &command->args;
    const FactOptions& facts = command->facts;
    TokenSpec recipe;
    // An omitted ID leaves id empty rather than failing here.
    recipe.id = parsed->positional().value(0);
    applyFacts(facts, recipe);
    recipe.containers = command->containers;
    // The --reader/--insert dependency is checked after parsing, because Arguments has no notion
    // of options that require each other.
    if (parsed->has("reader") && !parsed->has("insert")) {
        err(QStringLiteral("--reader needs --insert"));
        return Usage;
    }
    if (parsed->has("reader")) {
        if (const QString e = validateReaderName(parsed->value("reader")); !e.isEmpty()) {
            err(e);
            return Usage;
        }
    }
    // All checks finish before the Store is constructed, so a Usage exit from create leaves the
    // state directory untouched.
    if (const QString error = validateSpec(recipe); !error.isEmpty()) {
        err(error);
        return Usage;
    }
    Store store;
    const auto token = createOrReport(store, recipe);
    if (!token) {
        return Failed;
    }
    // The token id is printed first, then the reader on its own line when --insert was given, so a
    // script can read both lines.
    out(token->id);
    if (parsed->has("insert")) {
        QString reader;
        // Without --reader an empty name is passed, and the reader actually used comes back in
        // reader. If insertion fails, the token stays created and the exit is Failed.
        const PYRESULT rc = store.insert(token->id, parsed->value("reader"), &reader);
        if (rc != PY_OK) {
            return finish(rc, QStringLiteral("insert"));
        }
        out(reader);
    }
    return Done;
}

int insert(const QStringList& args) {
    const auto parsed = parse(args, {}, 1, 2, "insert TOKEN [READER]");
    if (!parsed) {
        return Usage;
    }
    // The reader is optional. An empty name skips validation and goes to the store as is; the
    // reader used is reported in used.
    const QString reader = parsed->positional().value(1);
    if (!reader.isEmpty()) {
        if (const QString e = validateReaderName(reader); !e.isEmpty()) {
            err(e);
            return Usage;
        }
    }
    QString used;
    Store store;
    const PYRESULT rc = store.insert(parsed->positional()[0], reader, &used);
    if (rc == PY_OK) {
        out(used);
    }
    return finish(rc, QStringLiteral("insert"));
}

int remove(const QStringList& args) {
    const auto parsed = parse(args, {}, 1, 1, "remove READER|TOKEN");
    // A temporary Store is enough. The single word may name a reader or a token, and Store::remove
    // interprets it.
    return parsed ? finish(Store().remove(parsed->positional()[0]), QStringLiteral("remove"))
                  : Usage;
}

int deleteToken(const QStringList& args) {
    const auto parsed = parse(args, {}, 1, 1, "delete TOKEN");
    return parsed ? finish(Store().deleteToken(parsed->positional()[0]), QStringLiteral("delete"))
                  : Usage;
}

int reader(const QStringList& args) {
    const auto parsed = parse(args, {}, 2, 2, "reader add|delete NAME");
    if (!parsed) {
        return Usage;
    }
    const QString verb = parsed->positional()[0];
    const QString name = parsed->positional()[1];
    // The name is validated before the verb is examined, so a bad name is reported even when the
    // verb is also unknown.
    if (const QString e = validateReaderName(name); !e.isEmpty()) {
        err(e);
        return Usage;
    }
    if (verb == QStringLiteral("add")) {
        return finish(Store().addReader(name), QStringLiteral("reader add"));
    }
    if (verb == QStringLiteral("delete")) {
        return finish(Store().deleteReader(name), QStringLiteral("reader delete"));
    }
    err(QStringLiteral("usage: tokensim reader add|delete NAME"));
    return Usage;
}

int set(const QStringList& args) {
    // --add-container recipes become command->containers, while --remove-container names stay as
    // raw text for the update callback.
    auto command =
        parseTokenCommand(args, {{"add-container", true, true}, {"remove-container", true, true}},
                          1, 1, "set TOKEN [options]", "add-container");
    if (!command) {
        return Usage;
    }
    const Arguments* parsed = &command->args;
    const FactOptions& facts = command->facts;
    const auto* added = &command->containers;
    Store store;
    QString problem;
    std::optional<Store::FlagChange> flag;
    // flag stays nullopt unless --pin-tag was given on this command line.
    if (facts.pinTag) {
        flag = Store::FlagChange{flagFileContent(*facts.pinTag)};
    }
    // The callback edits the loaded token. Removals run before additions, so one call can replace
    // a container by name. Each addition is tried only while no problem has been recorded.
    const PYRESULT rc = store.updateToken(
        parsed->positional()[0],
        [&](Token& token, bool* dirty) {
            applyFacts(facts, token);
            for (const QString& name : parsed->values("remove-container")) {
                // A missing name records a problem, but later names are still removed; only the
                // last missing name appears in the message.
                if (std::erase_if(token.containers,
                                  [&](const Container& c) { return c.name == name; }) == 0) {
                    problem = QStringLiteral("no container '%1'").arg(name);
                }
            }
            for (const ContainerSpec& c : *added) {
                if (problem.isEmpty()) {
                    // Added containers use an EC P-256 key unless --key chose RSA.
                    problem = addContainer(token, c, facts.keyType.value_or(KeyType::EcP256));
                }
            }
            // dirty is set only when every step succeeded; any problem returns PY_ERR_BAD_ARGUMENT
            // with dirty false.
            if (problem.isEmpty()) {
                problem = validateToken(token);
            }
            *dirty = problem.isEmpty();
            return problem.isEmpty() ? PY_OK : PY_ERR_BAD_ARGUMENT;
        },
        flag);
    // problem is checked before rc, so an edit refused inside the callback exits Usage with its
    // own message instead of the generic bad-argument text.
    if (!problem.isEmpty()) {
        err(problem);
        return Usage;
    }
    return finish(rc, QStringLiteral("set"));
}

void printToken(const Store& store, const Token& t, const QString& reader) {
    // Each single .arg fills the lowest remaining placeholder, so these calls must stay in this
    // order. The final three-argument call fills %10 to %12, and the app flags print as unpadded
    // hex.
    out(QStringLiteral("%1  label \"%2\"  serial %3  model %4  app 0x%5  size %6/%7  "
                       "PIN %8/%9  tag %10  cid \"%11\"  %12")
            .arg(t.id, t.label, t.serial)
            .arg(t.model)
            .arg(t.appFlags, 0, 16)
            .arg(t.freeSize)
            .arg(t.totalSize)
            .arg(t.userPin.retries)
            .arg(t.userPin.maxRetries)
            .arg(pinTagText(store.flagFile(t.id)), QString::fromUtf8(t.cardIdentifier()),
                 reader.isEmpty() ? QStringLiteral("not inserted")
                                  : QStringLiteral("in \"%1\"").arg(reader)));
    for (const Container& c : t.containers) {
        out(QStringLiteral("    container %1 \"%2\"  keys %3  exchange cert %4  signature cert %5")
                .arg(c.slot)
                .arg(c.name)
                .arg(c.keyPairs)
                .arg(c.exchangeCert.isEmpty() ? QStringLiteral("no") : QStringLiteral("yes"),
                     c.signatureCert.isEmpty() ? QStringLiteral("no") : QStringLiteral("yes")));
    }
}

int list(const QStringList& args) {
    if (!parse(args, {}, 0, 0, "list")) {
        return Usage;
    }
    const Store store;
    // The directory is vetted only when it exists, so a fresh setup lists empty sections instead
    // of failing.
    if (QFileInfo::exists(store.dir())) {
        if (const QString problem = stateDirProblem(store.dir()); !problem.isEmpty()) {
            err(problem);
            return Failed;
        }
    }
    out(QStringLiteral("state directory %1").arg(store.dir()));
    std::vector<Reader> readers;
    out(QStringLiteral("readers:"));
    // A damaged reader file is reported inline instead of aborting. readers then stays empty, so
    // every token shows as not inserted.
    try {
        readers = store.readers();
    } catch (const StoreError& e) {
        out(QStringLiteral("  DAMAGED: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    for (const Reader& r : readers) {
        out(QStringLiteral("  \"%1\": %2")
                .arg(r.name, r.token.isEmpty() ? QStringLiteral("(empty)") : r.token));
    }
    out(QStringLiteral("tokens:"));
    // A damaged entry prints its damage and is skipped. A token's reader is found by scanning
    // readers; if several name the token, the last one wins.
    for (const Store::TokenEntry& entry : store.tokenEntries()) {
        if (!entry.token) {
            out(QStringLiteral("%1  DAMAGED: %2").arg(entry.id, entry.damage));
            continue;
        }
        QString in;
        for (const Reader& r : readers) {
            if (r.token == entry.id) {
                in = r.name;
            }
        }
        printToken(store, *entry.token, in);
    }
    return Done;
}

int fault(const QStringList& args) {
    // Three forms share one parser: ENTRY CODE with an optional --reader, a lone --clear, or a
    // lone --list. The form is decided after parsing.
    const auto parsed = parse(args, {{"reader"}, {"clear", false}, {"list", false}}, 0, 2,
                              "fault ENTRY CODE [--reader R] | fault --clear | fault --list");
    if (!parsed) {
        return Usage;
    }
    Store store;
    if (parsed->has("clear") || parsed->has("list")) {
        if (!parsed->positional().isEmpty() || parsed->has("reader") ||
            (parsed->has("clear") && parsed->has("list"))) {
            err(QStringLiteral("--clear and --list take no other arguments"));
            return Usage;
        }
        if (parsed->has("clear")) {
            return finish(store.clearFaults(), QStringLiteral("fault --clear"));
        }
        for (const Fault& f : store.faults()) {
            out(QStringLiteral("%1 0x%2 %3")
                    .arg(f.entry)
                    .arg(f.code, 8, 16, QLatin1Char('0'))
                    .arg(f.reader.isEmpty() ? QStringLiteral("(all readers)") : f.reader));
        }
        return Done;
    }
    // This is checked here rather than through parse's limits, because --clear and --list allow
    // zero positional words.
    if (parsed->positional().size() != 2) {
        err(QStringLiteral("usage: tokensim fault ENTRY CODE [--reader R]"));
        return Usage;
    }
    const QString entry = parsed->positional()[0];
    const auto code = parseInteger(parsed->positional()[1]);
    if (!isEntryPoint(entry)) {
        err(QStringLiteral("'%1' is not an entry point of the token libraries").arg(entry));
        return Usage;
    }
    // The code must lie in 0..0xFFFFFFFF. parseInteger accepts wider values, so -1 or 0x100000000
    // are refused here.
    if (!code || *code < 0 || *code > 0xFFFFFFFFLL) {
        err(QStringLiteral("CODE must be a 32-bit number such as 0x88000064"));
        return Usage;
    }
    // Without --reader the fault carries an empty reader, which fault --list shows as "(all
    // readers)".
    return finish(
        store.setFault({entry, parsed->value("reader"), static_cast<std::uint32_t>(*code)}),
        QStringLiteral("fault"));
}

int config(const QStringList& args) {
    const auto parsed =
        parse(args, {{"unset", false}}, 1, 2, "config KEY [VALUE] | config --unset KEY");
    if (!parsed) {
        return Usage;
    }
    const QString key = parsed->positional()[0];
    // Keys containing '=' or '[' are refused, and the key must also pass configValueProblem, the
    // same check later applied to a value.
    if (key.isEmpty() || key.contains(QLatin1Char('=')) || key.contains(QLatin1Char('[')) ||
        !configValueProblem(key).isEmpty()) {
        err(QStringLiteral("bad configuration key '%1'").arg(key));
        return Usage;
    }
    const Store store;
    if (parsed->has("unset")) {
        if (parsed->positional().size() != 1) {
            err(QStringLiteral("usage: tokensim config --unset KEY"));
            return Usage;
        }
        // A failed write is reported as PY_ERR_STORAGE through finish. Reading an unset key exits
        // Failed with its own message instead.
        return unsetConfigValue(store, key) ? Done
                                            : finish(PY_ERR_STORAGE, QStringLiteral("config"));
    }
    // One positional word reads the value; two words set it.
    if (parsed->positional().size() == 1) {
        const auto value = configValue(store, key);
        if (!value) {
            err(QStringLiteral("%1 is not set (the library default applies)").arg(key));
            return Failed;
        }
        out(*value);
        return Done;
    }
    if (const QString problem = configValueProblem(parsed->positional()[1]); !problem.isEmpty()) {
        err(problem);
        return Usage;
    }
    return setConfigValue(store, key, parsed->positional()[1])
               ? Done
               : finish(PY_ERR_STORAGE, QStringLiteral("config"));
}

int registrations(const QStringList& args) {
    if (!parse(args, {}, 0, 0, "registrations")) {
        return Usage;
    }
    for (const Registration& r : Store().registrations()) {
        out(QStringLiteral("\"%1\"  %2  container \"%3\"  %4  \"%5\"")
                .arg(r.reader, r.token, r.container,
                     r.keySpec == KeySignature ? QStringLiteral("signature")
                                               : QStringLiteral("exchange"),
                     r.subject));
    }
    return Done;
}

int demo(const QStringList& args) {
    if (!parse(args, {}, 0, 0, "demo")) {
        return Usage;
    }
    TokenSpec recipe;
    recipe.label = QStringLiteral("Demo Token");
    // One container, with its values in ContainerSpec's member order as aggregate initialisation
    // requires.
    recipe.containers = {{QStringLiteral("Online Banking"), 3, 3, 365, -1}};
    Store store;
    const auto token = createOrReport(store, recipe);
    if (!token) {
        return Failed;
    }
    QString reader;
    if (const PYRESULT rc = store.insert(token->id, {}, &reader); rc != PY_OK) {
        return finish(rc, QStringLiteral("insert"));
    }
    out(QStringLiteral("token %1 (PIN %2) inserted into \"%3\"")
            .arg(token->id, QString::fromUtf8(recipe.pin), reader));
    return Done;
}

int help(const QStringList&) {
    printUsage();
    return Done;
}

const std::map<QString, Handler>& commands() {
    // The table is built once, on first use. help is reached by name, or through the --help and -h
    // aliases handled in runCommand.
    static const std::map<QString, Handler> table{
        {"create", create}, {"insert", insert},
        {"remove", remove}, {"delete", deleteToken},
        {"set", set},       {"list", list},
        {"reader", reader}, {"fault", fault},
        {"config", config}, {"registrations", registrations},
        {"demo", demo},     {"help", help}};
    return table;
}

}  // namespace

int runCommand(const QStringList& args) {
    // args[0] must exist; main returns before calling here when the list is empty.
    const bool askedForHelp =
        args[0] == QStringLiteral("--help") || args[0] == QStringLiteral("-h");
    const auto it = commands().find(askedForHelp ? QStringLiteral("help") : args[0]);
    if (it == commands().end()) {
        err(QStringLiteral("unknown command '%1' (try: tokensim help)").arg(args[0]));
        return Usage;
    }
    try {
        // The handler sees only the words after the command name, and any std::exception it throws
        // becomes a printed message and exit 1.
        return it->second(args.mid(1));
    } catch (const std::exception& e) {
        err(QString::fromLocal8Bit(e.what()));
        return Failed;
    }
}

void printUsage() {
    out(QStringLiteral(
        "usage: tokensim [--state DIR] COMMAND ...\n"
        "  create [ID] [FACTS] [--container NAME[:KEYS[:CERTS[:DAYS]]]]... [--insert [--reader "
        "R]]\n"
        "  set TOKEN [FACTS] [--add-container RECIPE]... [--remove-container NAME]...\n"
        "  insert TOKEN [READER]        remove READER|TOKEN        delete TOKEN\n"
        "  reader add|delete NAME       list                       registrations\n"
        "  fault ENTRY CODE [--reader R] | fault --clear | fault --list\n"
        "  config KEY [VALUE] | config --unset KEY\n"
        "  demo                         help (also --help, -h)\n"
        "FACTS: --label L --serial S --model N --total N --free N --app FLAGS --state N\n"
        "       --pin P --so-pin P --retries N --max-retries N --pin-tag missing|zero|one|char1\n"
        "       --cid TEXT | --derived-cid   --cert-days N   --key ec|rsa\n"
        "See docs/tokensim.md."));
}

}  // namespace tokensim::cli
