/*
 * Runs the tokensim command-line tool as a separate process through the fixture's runCli and
 * judges it by exit code, stdout, stderr and the files it leaves behind. Malformed arguments must
 * exit with 2 and well-formed requests the store refuses with 1, and in both cases the state
 * directory must stay byte-identical, which snapshot checks before and after. Successful commands
 * are checked by reading the store back through the fixture, or by the `list` output. init gives
 * every test and every data row a new fixture, and cleanup drops it.
 */
#include "clitest.h"

#include "store/pinhash.h"

#include <QDirIterator>
#include <QProcess>
#include <QTest>

#include <openssl/x509.h>

#include <memory>

using pylon::test::TokenSimFixture;

namespace {

// Every stored file and its bytes, except the lock file.
QMap<QString, QByteArray> snapshot(const QString& dir) {
    QMap<QString, QByteArray> files;
    // Hidden files and subdirectories are included, so a stray dot file or nested write also
    // breaks equality.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() == "lock") {
            continue;
        }
        QFile f(path);
        files.insert(path.mid(dir.size()), f.open(QIODevice::ReadOnly) ? f.readAll() : "?");
    }
    return files;
}

// True only when the DER parses and its notAfter lies before the current time; an empty or
// unparsable blob gives false, so callers that need a certificate check isEmpty separately.
bool expired(const QByteArray& der) {
    const auto* in = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_X509 advances in past the parsed bytes; the unique_ptr frees the certificate on every
    // return path.
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &in, der.size()), X509_free);
    return cert && X509_cmp_current_time(X509_get0_notAfter(cert.get())) < 0;
}

}  // namespace

// QtTest calls init before each data row too, so every row of the table-driven tests starts with
// its own state directory.
void CliTest::init() {
    sim = std::make_unique<TokenSimFixture>();
    QVERIFY(sim->isValid());
}

void CliTest::cleanup() {
    sim.reset();
}

// The rows depend on the state the test body builds: T1 sits in R1 with containers "one" and
// "two", and T2 exists outside any reader. Exit 2 marks arguments refused while parsing; exit 1
// marks valid arguments that the stored state refuses, such as an existing id or an occupied
// reader.
void CliTest::badArgumentsLeaveStoreUntouched_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    // 33 characters for the label row and its first 17 for the serial row; both lengths are
    // expected to be refused.
    const QString longText(33, 'x');
    QTest::newRow("no command") << QStringList{} << 2;
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2;
    QTest::newRow("unknown option") << QStringList{"create", "--colour", "red"} << 2;
    QTest::newRow("option without value") << QStringList{"create", "--label"} << 2;
    QTest::newRow("label of 33 bytes") << QStringList{"create", "--label", longText} << 2;
    QTest::newRow("serial of 17") << QStringList{"create", "--serial", longText.left(17)} << 2;
    QTest::newRow("model 10") << QStringList{"create", "--model", "10"} << 2;
    QTest::newRow("size not a number") << QStringList{"create", "--total", "big"} << 2;
    QTest::newRow("retries over max")
        << QStringList{"create", "--retries", "9", "--max-retries", "3"} << 2;
    QTest::newRow("bad PIN tag") << QStringList{"create", "--pin-tag", "two"} << 2;
    QTest::newRow("empty PIN") << QStringList{"create", "--pin", ""} << 2;
    QTest::newRow("card identifier of 256")
        << QStringList{"create", "--cid", QString(256, 'c')} << 2;
    QTest::newRow("key flags 4") << QStringList{"create", "--container", "c:4"} << 2;
    QTest::newRow("certificate without key pair")
        << QStringList{"create", "--container", "c:1:2"} << 2;
    QTest::newRow("four containers")
        << QStringList{"create", "--container", "a", "--container", "b", "--container",
                       "c",      "--container", "d"}
        << 2;
    QTest::newRow("same container twice")
        << QStringList{"create", "--container", "a", "--container", "a"} << 2;
    QTest::newRow("reader without insert") << QStringList{"create", "--reader", "R9"} << 2;
    // T1 already exists from the setup, so this fails on the store (1), not on parsing.
    QTest::newRow("existing id") << QStringList{"create", "T1"} << 1;
    QTest::newRow("insert unknown token") << QStringList{"insert", "Nope"} << 1;
    // R1 already holds T1.
    QTest::newRow("insert into occupied reader") << QStringList{"insert", "T2", "R1"} << 1;
    // T1 is already inserted in R1, so it cannot also go into R9.
    QTest::newRow("insert an inserted token") << QStringList{"insert", "T1", "R9"} << 1;
    QTest::newRow("remove from empty reader") << QStringList{"remove", "Nope"} << 1;
    QTest::newRow("set bad model") << QStringList{"set", "T1", "--model", "x"} << 2;
    QTest::newRow("set unknown token") << QStringList{"set", "Nope", "--label", "x"} << 1;
    // T1 already has two containers, so two more would make four, one beyond the three that the
    // "four containers" row shows is refused.
    QTest::newRow("set fourth container")
        << QStringList{"set", "T1", "--add-container", "x", "--add-container", "y"} << 2;
    // The valid --label does not rescue the command: nothing may be applied, which the snapshot
    // comparison checks.
    QTest::newRow("remove unknown container")
        << QStringList{"set", "T1", "--remove-container", "nope", "--label", "New"} << 2;
    QTest::newRow("delete unknown token") << QStringList{"delete", "Nope"} << 1;
    QTest::newRow("fault on unknown entry") << QStringList{"fault", "QC_Nothing", "1"} << 2;
    // 0x100000000 is 2^32, one beyond the 32-bit range of a fault code.
    QTest::newRow("fault code too large")
        << QStringList{"fault", "QC_ReadLabel", "0x100000000"} << 2;
    QTest::newRow("fault clear with extras")
        << QStringList{"fault", "--clear", "QC_ReadLabel"} << 2;
    QTest::newRow("config without key") << QStringList{"config"} << 2;
    QTest::newRow("reader name with a tab") << QStringList{"reader", "add", "a\tb"} << 2;
}

void CliTest::badArgumentsLeaveStoreUntouched() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    tokensim::TokenSpec recipe;
    recipe.id = "T1";
    recipe.containers = {{"one"}, {"two"}};
    QCOMPARE(sim->insertNew(recipe, "R1"), QStringLiteral("R1"));
    recipe.id = "T2";
    recipe.containers.clear();
    QCOMPARE(sim->createToken(recipe), QStringLiteral("T2"));
    // Taken after the setup, so only what the CLI itself writes can differ.
    const auto before = snapshot(sim->stateDir());

    const auto result = sim->runCli(args);
    QCOMPARE(result.exitCode, exitCode);
    // Every refusal must explain itself on stderr.
    QVERIFY(!result.err.isEmpty());
    QCOMPARE(snapshot(sim->stateDir()), before);
}

void CliTest::outOfRangeAndUnprintableArgumentsAreRefused_data() {
    QTest::addColumn<QStringList>("args");
    // Each row also checks that the refusal text contains the given substring and that nothing is
    // written.
    QTest::addColumn<QString>("says");  // part of the message
    // Values that would wrap modulo 2^64 must be refused rather than taken as their wrapped value:
    // -0xFFFFFFFFFFFFFFFF would wrap to 1, which is inside 0..4294967295, yet it must still be
    // refused.
    const QString sizeRange = "--total must be a number from 0 to 4294967295";
    QTest::newRow("most negative 64-bit")
        << QStringList{"create", "--total", "-0x8000000000000000"} << sizeRange;
    QTest::newRow("minus 2^64 - 1")
        << QStringList{"create", "--total", "-0xFFFFFFFFFFFFFFFF"} << sizeRange;
    QTest::newRow("2^64 in hex") << QStringList{"create", "--total", "0x10000000000000000"}
                                 << sizeRange;
    QTest::newRow("2^63 in decimal")
        << QStringList{"create", "--total", "9223372036854775808"} << sizeRange;
    QTest::newRow("twenty nines") << QStringList{"create", "--total", "99999999999999999999"}
                                  << sizeRange;
    QTest::newRow("2^32") << QStringList{"create", "--total", "4294967296"} << sizeRange;
    QTest::newRow("negative free") << QStringList{"create", "--free", "-1"} << "--free must be";
    QTest::newRow("retries wrapping to 1")
        << QStringList{"create", "--retries", "-0xFFFFFFFFFFFFFFFF"} << "--retries must be";
    // The fourth field of a container spec is its certificate lifetime in days; this one lies
    // beyond 64 bits.
    QTest::newRow("days beyond 64 bits")
        << QStringList{"create", "--container", "c:3:3:-99999999999999999999"} << "DAYS";
    QTest::newRow("fault code wrapping to 1")
        << QStringList{"fault", "QC_ReadLabel", "-0xFFFFFFFFFFFFFFFF"} << "32-bit";
    // 260 bytes is one beyond the 1-259 byte range named in the message.
    QTest::newRow("container name of 260 bytes")
        << QStringList{"create", "--container", QString(260, 'n')} << "1-259 bytes";
    QTest::newRow("label with a line break")
        << QStringList{"create", "--label", "two\nlines"} << "label holds a control character";
    QTest::newRow("label with ESC")
        << QStringList{"create", "--label", "\x1b[31mred"} << "label holds a control character";
    QTest::newRow("set label with ESC")
        << QStringList{"set", "T1", "--label", "a\x1b"} << "label holds a control character";
    QTest::newRow("serial with a tab")
        << QStringList{"create", "T9", "--serial", "S\t1"} << "serial holds a control character";
    QTest::newRow("container name with a line break")
        << QStringList{"create", "--container", "Online\nBanking"}
        << "container name holds a control character";
    // Config values must stay on one line, so both LF and CR are refused.
    QTest::newRow("config value with LF") << QStringList{"config", "HWName", "a\nb"} << "one line";
    QTest::newRow("config value with CR") << QStringList{"config", "HWName", "a\rb"} << "one line";
    QTest::newRow("config key with LF")
        << QStringList{"config", "a\nb", "1"} << "bad configuration key";
}

void CliTest::outOfRangeAndUnprintableArgumentsAreRefused() {
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    tokensim::TokenSpec recipe;
    recipe.id = "T1";
    // T1 must exist so the "set T1" rows get past the token lookup (exit 1) and fail on the label
    // itself (exit 2).
    QCOMPARE(sim->createToken(recipe), QStringLiteral("T1"));
    const auto before = snapshot(sim->stateDir());

    const auto result = sim->runCli(args);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(says), qPrintable(result.err));
    QCOMPARE(snapshot(sim->stateDir()), before);
}

void CliTest::invalidUtf8IsRefused() {
    // Bytes that are no UTF-8 cannot travel in a QStringList: a shell passes them.
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the CLI at this fixture's state directory.
    env.insert("TOKENSIM_STATE_DIR", sim->stateDir());
    // The tool's path travels in $CLI, so it never has to be quoted into the script text.
    env.insert("CLI", TokenSimFixture::cliPath());
    shell.setProcessEnvironment(env);
    // exec makes the shell's exit code the tool's own exit code.
    shell.start("/bin/sh", {"-c", R"sh(exec "$CLI" create --label "$(printf 'Caf\351')")sh"});
    QVERIFY(shell.waitForFinished(60000));
    QCOMPARE(shell.exitCode(), 2);
    QVERIFY2(shell.readAllStandardError().contains("not valid UTF-8"), "no message");
    // Refused before anything is created: the store still holds no token.
    QVERIFY(sim->store().tokens().empty());
}

void CliTest::limitsAreAcceptedUpToTheEdge_data() {
    QTest::addColumn<QStringList>("args");
    // An empty value marks the help rows, which are checked by their usage text instead.
    QTest::addColumn<QString>("shows");  // in `tokensim list` afterwards
    QTest::newRow("container name of 259 bytes")
        << QStringList{"create", "--container", QString(259, 'n')} << QString(259, 'n');
    // 129 copies of U+00E9, two UTF-8 bytes each, make 258 bytes, inside the 259-byte limit.
    QTest::newRow("container name of 200 two-byte characters")
        << QStringList{"create", "--container", QString(129, QChar(0xE9))}
        << QString(129, QChar(0xE9));
    // 0xFFFFFFFF equals 4294967295, the top of the accepted --total range, and appears as the
    // second number of the size shown by `list`.
    QTest::newRow("largest size in hex")
        << QStringList{"create", "--total", "0xFFFFFFFF"} << "size 32768/4294967295";
    QTest::newRow("label with UTF-8")
        << QStringList{"create", "--label", "Caf\u00e9 \u4e2d"} << "label \"Caf\u00e9 \u4e2d\"";
    QTest::newRow("--help") << QStringList{"--help"} << "";
    QTest::newRow("-h") << QStringList{"-h"} << "";
}

void CliTest::limitsAreAcceptedUpToTheEdge() {
    QFETCH(QStringList, args);
    QFETCH(QString, shows);
    const auto result = sim->runCli(args);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    // Help goes to stdout with exit code 0 and creates nothing to list.
    if (shows.isEmpty()) {
        QVERIFY(result.out.startsWith("usage: tokensim"));
        return;
    }
    const auto list = sim->runCli({"list"});
    QVERIFY2(list.out.contains(shows), qPrintable(list.out));
}

void CliTest::fixedReaderSet_data() {
    // An empty count leaves ReaderCount unset, so the default set of four readers applies.
    QTest::addColumn<QString>("count");  // ReaderCount, empty: unset
    QTest::addColumn<int>("readers");
    QTest::newRow("default") << QString() << 4;
    QTest::newRow("configured 2") << "2" << 2;
    QTest::newRow("configured 6") << "6" << 6;
}

void CliTest::fixedReaderSet() {
    QFETCH(QString, count);
    QFETCH(int, readers);
    if (!count.isEmpty()) {
        // The config change must succeed before the reader count can be compared.
        QCOMPARE(sim->runCli({"config", "ReaderCount", count}).exitCode, 0);
    }
    // The configured reader set is reported even though no reader file has been written yet.
    QCOMPARE(int(sim->store().readers().size()), readers);  // before anything is written
    for (int n = 0; n < readers; ++n) {
        const auto result = sim->runCli({"create", "--insert"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        // create --insert prints the new id on the first line and the reader on the second;
        // readers fill in order, Virtual Reader 0 first, then 1, and so on.
        QCOMPARE(result.out.split('\n').value(1), QStringLiteral("Virtual Reader %1").arg(n));
    }
    // Full: the set does not grow by itself, and nothing is inserted.
    const auto full = sim->runCli({"create", "extra", "--insert"});
    QCOMPARE(full.exitCode, 1);
    // The fixed set is full: the command fails with 1 and does not add a reader.
    QVERIFY2(full.err.contains("every reader holds a token"), qPrintable(full.err));
    QCOMPARE(int(sim->store().readers().size()), readers);
    // A freed reader is taken again, the first free one first.
    QCOMPARE(sim->runCli({"remove", "Virtual Reader 1"}).exitCode, 0);
    const auto again = sim->runCli({"insert", "extra"});
    QCOMPARE(again.exitCode, 0);
    // insert prints only the reader it used: Reader 1, the first free one, even though later
    // readers were filled after it.
    QCOMPARE(again.out.trimmed(), QStringLiteral("Virtual Reader 1"));
}

// Sets every create option at once and reads each fact back from the store. --cert-days -3 makes
// the certificates of "Old:3" already expired, while "Fresh:1:1:400" carries its own 400 days and
// gets an exchange certificate only, with one key pair.
void CliTest::createWithEveryFact() {
    const auto result = sim->runCli(
        {"create",        "Full", "--label",     "Full Token", "--serial",    "SER-0001",
         "--model",       "2",    "--total",     "0x20000",    "--free",      "1000",
         "--app",         "5",    "--pin",       "Hg5-pq7w",   "--retries",   "2",
         "--max-retries", "8",    "--pin-tag",   "char1",      "--cid",       "CARD-ID-42",
         "--cert-days",   "-3",   "--container", "Old:3",      "--container", "Fresh:1:1:400",
         "--key",         "rsa",  "--insert",    "--reader",   "Slot 7"});
    QCOMPARE(result.exitCode, 0);
    // Output is the token id, then the reader it went into, each on its own line.
    QCOMPARE(result.out, QStringLiteral("Full\nSlot 7\n"));
    const auto token = sim->token("Full");
    QVERIFY(token);
    QCOMPARE(token->label, QStringLiteral("Full Token"));
    QCOMPARE(token->serial, QStringLiteral("SER-0001"));
    QCOMPARE(token->model, 2);
    QCOMPARE(token->totalSize, 0x20000u);
    QCOMPARE(token->freeSize, 1000u);
    QCOMPARE(token->appFlags, 5u);
    QCOMPARE(token->userPin.retries, 2);
    QCOMPARE(token->userPin.maxRetries, 8);
    // The PIN is checked through pinMatches rather than compared as text.
    QVERIFY(tokensim::pinMatches(token->userPin, "Hg5-pq7w"));
    QCOMPARE(token->cardIdentifier(), QByteArray("CARD-ID-42"));
    // --pin-tag char1 shows as a stored PIN flag starting with the byte '1'.
    QCOMPARE(sim->pinFlag("Full")->left(1), QByteArray("1"));
    QCOMPARE(sim->store().reader("Slot 7")->token, QStringLiteral("Full"));
    QCOMPARE(int(token->containers.size()), 2);
    const auto* old = token->container("Old");
    const auto* fresh = token->container("Fresh");
    QVERIFY(old && fresh);
    QVERIFY(expired(old->exchangeCert) && expired(old->signatureCert));
    QVERIFY(!fresh->exchangeCert.isEmpty() && !expired(fresh->exchangeCert));
    QVERIFY(fresh->signatureCert.isEmpty());
    QCOMPARE(fresh->keyPairs, 1u);
}

void CliTest::setEditsFactsAndContainers() {
    tokensim::TokenSpec recipe;
    recipe.id = "T";
    recipe.containers = {{"Keep"}, {"Drop"}};
    // Starts without a PIN tag so the later --pin-tag zero can be seen creating one.
    recipe.pinTag = tokensim::PinTag::Missing;
    QVERIFY(!sim->createToken(recipe).isEmpty());
    const auto result =
        sim->runCli({"set", "T", "--label", "Edited", "--retries", "1", "--remove-container",
                     "Drop", "--add-container", "New:2", "--pin-tag", "zero", "--derived-cid"});
    QCOMPARE(result.exitCode, 0);
    const auto token = sim->token("T");
    QCOMPARE(token->label, QStringLiteral("Edited"));
    QCOMPARE(token->userPin.retries, 1);
    QVERIFY(token->container("Keep") && !token->container("Drop"));
    QVERIFY(token->container("New") && !token->container("New")->signatureCert.isEmpty());
    // --pin-tag zero stores 260 zero bytes.
    QCOMPARE(sim->pinFlag("T"), std::optional<QByteArray>(QByteArray(260, '\0')));

    QCOMPARE(sim->runCli({"set", "T", "--pin", "Fresh-PIN-1"}).exitCode, 0);
    const auto repinned = sim->token("T");
    // Retries go back to 6 after a new PIN, not to the 1 set by the first command.
    QCOMPARE(repinned->userPin.retries, 6);  // a new PIN unlocks
    QVERIFY(tokensim::pinMatches(repinned->userPin, "Fresh-PIN-1"));
}

void CliTest::listShowsReadersAndTokens() {
    tokensim::TokenSpec recipe;
    recipe.id = "Listed";
    recipe.label = "Shown Label";
    // Uses the fixture directly, so only the listing is done through the CLI.
    sim->insertNew(recipe, "Reader X");
    QVERIFY(sim->addReader("Reader Y"));
    const auto result = sim->runCli({"list"});
    QCOMPARE(result.exitCode, 0);
    // Each reader is listed as its quoted name, then its token id or "(empty)".
    QVERIFY(result.out.contains("\"Reader X\": Listed"));
    QVERIFY(result.out.contains("\"Reader Y\": (empty)"));
    QVERIFY(result.out.contains("label \"Shown Label\""));
}

void CliTest::demoInsertsAToken() {
    const auto result = sim->runCli({"demo"});
    QCOMPARE(result.exitCode, 0);
    const auto readers = sim->store().readers();
    // demo keeps the default reader count and puts its token into the first reader, with a
    // certificate in the first container.
    QCOMPARE(int(readers.size()), tokensim::DefaultReaderCount);
    const auto token = sim->store().tokenInReader(readers[0].name);
    QVERIFY(token);
    QVERIFY(!token->containers.empty());
    QVERIFY(!token->containers[0].exchangeCert.isEmpty());
}
