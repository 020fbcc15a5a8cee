/*
 * Tests how certificates from token containers are registered with the fixture's certificate
 * store, and how the PIN and CSP caches behave. CSPLoadCertToIE registers one record per
 * certificate on a reader and writes a UTF-8 report, cut to the caller's length. CSPRefreshIECert
 * and CSPUnAllIECert remove records. The PY*Cached* entry points create, trim and clear caches,
 * and successful PIN checks add readers to the cache. Each test resolves its entry points, inserts
 * tokens into a fresh fixture and reads the results back through registrations() and cache().
 */
#include "certstoretest.h"

#include <array>

using pylon::test::TokenSimFixture;
using tokensim::TokenSpec;

namespace {

// As loadRegistersAndReports shows, "Main" yields certificates with keySpec 1 and 2 and "Archive"
// yields one with keySpec 1, which makes three records per reader.
TokenSpec twoContainers(const QString& label) {
    TokenSpec recipe;
    recipe.label = label;
    recipe.containers = {{"Main"}, {"Archive", 1, 1}};
    return recipe;
}

// Builds a double-terminated name list, for example {"A","B"} becomes "A\0B\0\0".
QByteArray list(std::initializer_list<QByteArray> names) {
    QByteArray out;
    for (const QByteArray& n : names) {
        out += n + '\0';
    }
    return out + '\0';
}

}  // namespace

void CertStoreTest::initTestCase() {
    QVERIFY2(backend.loaded(), qPrintable(backend.errorString()));
}

void CertStoreTest::init() {
    sim = std::make_unique<TokenSimFixture>();
    QVERIFY(sim->isValid());
}

void CertStoreTest::cleanup() {
    sim.reset();
}

void CertStoreTest::loadRegistersAndReports() {
    RESOLVE(rel, CSPLoadCertToIE);
    const QByteArray reader = sim->insertNew(twoContainers("Alice")).toUtf8();
    const QString token = sim->store().reader(reader)->token;
    std::array<char, 4096> text;
    // The '#' fill shows any byte the call did or did not write.
    text.fill('#');
    uint32_t length = text.size();
    int32_t u1 = -1, u2 = -1, u3 = -1;
    QCOMPARE(CSPLoadCertToIE(reader, &u1, &u2, &u3, text.data(), &length), PY_OK);

    const auto records = sim->registrations();
    QCOMPARE(records.size(), std::size_t{3});
    const QList<QPair<QString, uint32_t>> expected{{"Main", 1}, {"Main", 2}, {"Archive", 1}};
    for (std::size_t i = 0; i < records.size(); ++i) {
        QCOMPARE(records[i].reader, QString::fromUtf8(reader));
        QCOMPARE(records[i].token, token);
        QCOMPARE(records[i].container, expected[int(i)].first);
        QCOMPARE(records[i].keySpec, expected[int(i)].second);
        QCOMPARE(records[i].subject, QStringLiteral("Alice"));  // CN from the label
    }
    const QString report = QString::fromUtf8(text.data());
    // The returned length counts the report's bytes without the terminator.
    QCOMPARE(length, uint32_t(qstrlen(text.data())));
    QVERIFY(report.contains("Alice"));
    QCOMPARE(report.count('\n'), 3);  // heading and one line per certificate

    // Loading again replaces the reader's records instead of adding to them.
    length = text.size();
    // The length is reset to the full buffer because the previous call overwrote it.
    QCOMPARE(CSPLoadCertToIE(reader, &u1, &u2, &u3, text.data(), &length), PY_OK);
    QCOMPARE(sim->registrations().size(), std::size_t{3});
    // An unknown reader fails with PY_ERR_NO_TOKEN.
    QCOMPARE(CSPLoadCertToIE("No Reader", &u1, &u2, &u3, text.data(), &length), PY_ERR_NO_TOKEN);
}

void CertStoreTest::reportIsCutToTheBuffer() {
    RESOLVE(rel, CSPLoadCertToIE);
    RESOLVE(rel, LngSetDefaultItem);
    QCOMPARE(LngSetDefaultItem("0804"), PY_OK);  // three-byte characters in the report
    const QByteArray reader = sim->insertNew(twoContainers("Alice")).toUtf8();
    // The small sizes put the cut inside or just after a three-byte character, and 16 and 17 cut
    // later in the text.
    for (uint32_t size : {1u, 2u, 3u, 4u, 5u, 16u, 17u}) {
        std::array<char, 64> text;
        text.fill('#');
        uint32_t length = size;
        // Null output pointers for the three integers are accepted.
        QCOMPARE(CSPLoadCertToIE(reader, nullptr, nullptr, nullptr, text.data(), &length), PY_OK);
        const QByteArray got(text.data());
        // The report is always strictly shorter than the size, which leaves room for the
        // terminator.
        QVERIFY(uint32_t(got.size()) < size);
        QCOMPARE(length, uint32_t(got.size()));
        QCOMPARE(QString::fromUtf8(got).toUtf8(), got);  // no split character
        // The terminator plus at most two bytes of a partly fitting character; for example, with
        // size 3 and a three-byte first character, only 2 bytes are usable, nothing fits and the
        // gap is 3.
        QVERIFY(size - got.size() <= 3);                 // and no more cut than that needs
        // The byte just past the given size is never written.
        QCOMPARE(text[size], '#');
    }
}

void CertStoreTest::tokenWithoutCertificatesRegistersNothing() {
    RESOLVE(rel, CSPLoadCertToIE);
    TokenSpec recipe;
    // From the results, this container holds keys but no certificate, so nothing is registered.
    recipe.containers = {{"Keys only", 3, 0}};
    const QByteArray reader = sim->insertNew(recipe).toUtf8();
    std::array<char, 64> text;
    text.fill('#');
    uint32_t length = text.size();
    QCOMPARE(CSPLoadCertToIE(reader, nullptr, nullptr, nullptr, text.data(), &length), PY_OK);
    QCOMPARE(text[0], '\0');  // empty report: the tool shows no certificate notice
    QVERIFY(sim->registrations().empty());
}

void CertStoreTest::refreshDropsGoneReaders() {
    RESOLVE(rel, CSPLoadCertToIE);
    RESOLVE(rel, CSPRefreshIECert);
    const QByteArray kept = sim->insertNew(twoContainers("Kept"), "Kept").toUtf8();
    const QByteArray unlisted = sim->insertNew(twoContainers("Unlisted"), "Unlisted").toUtf8();
    const QByteArray pulled = sim->insertNew(twoContainers("Pulled"), "Pulled").toUtf8();
    const QByteArray swapped = sim->insertNew(twoContainers("Swapped"), "Swapped").toUtf8();
    for (const QByteArray& r : {kept, unlisted, pulled, swapped}) {
        uint32_t length = 0;
        // Even with no report buffer and a length of 0, the call still registers.
        QCOMPARE(CSPLoadCertToIE(r, nullptr, nullptr, nullptr, nullptr, &length), PY_OK);
    }
    // Four readers times three certificates gives 12 records.
    QCOMPARE(sim->registrations().size(), std::size_t{12});
    QVERIFY(sim->remove("Pulled"));
    QVERIFY(sim->remove("Swapped"));
    // "Swapped" now holds a different token, so its old records no longer match.
    sim->insertNew(twoContainers("Other"), "Swapped");  // another token, same reader

    // Only Kept survives: Unlisted is missing from the list, Pulled is listed but gone, and
    // Swapped holds another token.
    QCOMPARE(CSPRefreshIECert(list({kept, pulled, swapped})), PY_OK);
    const auto records = sim->registrations();
    QCOMPARE(records.size(), std::size_t{3});
    for (const auto& r : records) {
        QCOMPARE(r.reader, QStringLiteral("Kept"));
    }
}

void CertStoreTest::unregisterAll() {
    RESOLVE(rel, CSPLoadCertToIE);
    RESOLVE(rel, CSPUnAllIECert);
    const QByteArray reader = sim->insertNew(twoContainers("A")).toUtf8();
    uint32_t length = 0;
    QCOMPARE(CSPLoadCertToIE(reader, nullptr, nullptr, nullptr, nullptr, &length), PY_OK);
    QVERIFY(!sim->registrations().empty());
    QCOMPARE(CSPUnAllIECert(), PY_OK);
    QVERIFY(sim->registrations().empty());
}

void CertStoreTest::pinCache() {
    RESOLVE(rel, PYCreateCachedPin);
    RESOLVE(rel, PYCreateCachedCSP);
    RESOLVE(rel, PYRefreshCachedPin);
    RESOLVE(rel, PYClearCachedCSP);
    RESOLVE(rel, PYClearAllCachedPin);
    RESOLVE(rel, QC_VerifyUserPin);
    const QByteArray a = sim->insertNew({}, "A").toUtf8();
    const QByteArray b = sim->insertNew({}, "B").toUtf8();
    uint8_t left = 0;
    QCOMPARE(QC_VerifyUserPin(0, a, "12345678", &left), PY_OK);
    // Without a created PIN cache, a successful verify caches nothing.
    QVERIFY(sim->cache().cachedPins.empty());  // no cache created yet

    QCOMPARE(PYCreateCachedPin(), PY_OK);
    QCOMPARE(PYCreateCachedCSP(), PY_OK);
    QVERIFY(sim->cache().pinCache && sim->cache().cspCache);
    QCOMPARE(QC_VerifyUserPin(0, a, "12345678", &left), PY_OK);
    QCOMPARE(QC_VerifyUserPin(0, b, "12345678", &left), PY_OK);
    // A failed check leaves the cache unchanged; B stays cached once from its earlier success.
    QCOMPARE(QC_VerifyUserPin(0, b, "wrong", &left), PY_ERR_WRONG_PIN);
    // Readers appear once each, in the order of their first successful verify.
    QCOMPARE(sim->cache().cachedPins, (std::vector<QString>{"A", "B"}));

    // Refreshing keeps only the cached readers named in the list.
    QCOMPARE(PYRefreshCachedPin(list({a})), PY_OK);
    QCOMPARE(sim->cache().cachedPins, std::vector<QString>{"A"});
    QCOMPARE(PYClearCachedCSP(), PY_OK);
    QVERIFY(!sim->cache().cspCache);
    QCOMPARE(PYClearAllCachedPin(), PY_OK);
    QVERIFY(sim->cache().cachedPins.empty());
}
