#include "clitest.h"

#include "store/pinhash.h"

#include <QDirIterator>
#include <QTest>

#include <openssl/x509.h>

#include <memory>

using pylon::test::TokenSimFixture;

namespace {

// Every stored file and its bytes, except the lock file.
QMap<QString, QByteArray> snapshot(const QString& dir) {
    QMap<QString, QByteArray> files;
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

bool expired(const QByteArray& der) {
    const auto* in = reinterpret_cast<const unsigned char*>(der.constData());
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &in, der.size()), X509_free);
    return cert && X509_cmp_current_time(X509_get0_notAfter(cert.get())) < 0;
}

}  // namespace

void CliTest::init() {
    sim = std::make_unique<TokenSimFixture>();
    QVERIFY(sim->isValid());
}

void CliTest::cleanup() {
    sim.reset();
}

void CliTest::badArgumentsLeaveStoreUntouched_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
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
    QTest::newRow("existing id") << QStringList{"create", "T1"} << 1;
    QTest::newRow("insert unknown token") << QStringList{"insert", "Nope"} << 1;
    QTest::newRow("insert into occupied reader") << QStringList{"insert", "T2", "R1"} << 1;
    QTest::newRow("insert an inserted token") << QStringList{"insert", "T1", "R9"} << 1;
    QTest::newRow("remove from empty reader") << QStringList{"remove", "Nope"} << 1;
    QTest::newRow("set bad model") << QStringList{"set", "T1", "--model", "x"} << 2;
    QTest::newRow("set unknown token") << QStringList{"set", "Nope", "--label", "x"} << 1;
    QTest::newRow("set fourth container")
        << QStringList{"set", "T1", "--add-container", "x", "--add-container", "y"} << 2;
    QTest::newRow("remove unknown container")
        << QStringList{"set", "T1", "--remove-container", "nope", "--label", "New"} << 2;
    QTest::newRow("delete unknown token") << QStringList{"delete", "Nope"} << 1;
    QTest::newRow("fault on unknown entry") << QStringList{"fault", "QC_Nothing", "1"} << 2;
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
    const auto before = snapshot(sim->stateDir());

    const auto result = sim->runCli(args);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY(!result.err.isEmpty());
    QCOMPARE(snapshot(sim->stateDir()), before);
}

void CliTest::createWithEveryFact() {
    const auto result = sim->runCli(
        {"create",        "Full", "--label",     "Full Token", "--serial",    "SER-0001",
         "--model",       "2",    "--total",     "0x20000",    "--free",      "1000",
         "--app",         "5",    "--pin",       "Hg5-pq7w",   "--retries",   "2",
         "--max-retries", "8",    "--pin-tag",   "char1",      "--cid",       "CARD-ID-42",
         "--cert-days",   "-3",   "--container", "Old:3",      "--container", "Fresh:1:1:400",
         "--key",         "rsa",  "--insert",    "--reader",   "Slot 7"});
    QCOMPARE(result.exitCode, 0);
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
    QVERIFY(tokensim::pinMatches(token->userPin, "Hg5-pq7w"));
    QCOMPARE(token->cardIdentifier(), QByteArray("CARD-ID-42"));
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
    QCOMPARE(sim->pinFlag("T"), std::optional<QByteArray>(QByteArray(260, '\0')));

    QCOMPARE(sim->runCli({"set", "T", "--pin", "Fresh-PIN-1"}).exitCode, 0);
    const auto repinned = sim->token("T");
    QCOMPARE(repinned->userPin.retries, 6);  // a new PIN unlocks
    QVERIFY(tokensim::pinMatches(repinned->userPin, "Fresh-PIN-1"));
}

void CliTest::listShowsReadersAndTokens() {
    tokensim::TokenSpec recipe;
    recipe.id = "Listed";
    recipe.label = "Shown Label";
    sim->insertNew(recipe, "Reader X");
    QVERIFY(sim->addReader("Reader Y"));
    const auto result = sim->runCli({"list"});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out.contains("\"Reader X\": Listed"));
    QVERIFY(result.out.contains("\"Reader Y\": (empty)"));
    QVERIFY(result.out.contains("label \"Shown Label\""));
}

void CliTest::demoInsertsAToken() {
    const auto result = sim->runCli({"demo"});
    QCOMPARE(result.exitCode, 0);
    const auto readers = sim->store().readers();
    QCOMPARE(int(readers.size()), tokensim::DefaultReaderCount);
    const auto token = sim->store().tokenInReader(readers[0].name);
    QVERIFY(token);
    QVERIFY(!token->containers.empty());
    QVERIFY(!token->containers[0].exchangeCert.isEmpty());
}
