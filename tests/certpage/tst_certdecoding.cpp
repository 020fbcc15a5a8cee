/*
 * Checks the certificate page's decoding helpers against inputs made here: DER certificates built
 * with OpenSSL with a chosen subject, issuer and validity, and container-directory blocks laid out
 * by putSlot. The directory parser, certTree, decodeCertificate, validityDate and CertificateFiles
 * are each tested on well-formed input and on edge cases such as a name with no terminator or a
 * short block. A final seeded run of random garbage requires only bounded, consistent output.
 */
#include "tst_certdecoding.h"

#include "support/certificatefiles.h"
#include "support/certpagetexts.h"
#include "support/containerdirectory.h"
#include "support/x509certificate.h"
#include "token/tokenapi.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Names = QList<QPair<QByteArray, QByteArray>>;  // short field name, UTF-8 value

// A self-signed certificate with exactly these subject fields (and issuer
// fields), valid between the two moments (seconds since 1970).
QByteArray makeCertificate(const Names& subject, const Names& issuer, int64_t from, int64_t to) {
    // A fresh P-256 key signs the certificate. If either allocation fails, an empty array is
    // returned, which callers check with isEmpty.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) {
        return {};
    }
    // The value 2 means X.509 v3, because the version field is zero-based.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    ASN1_TIME_set(X509_getm_notBefore(cert.get()), time_t(from));
    ASN1_TIME_set(X509_getm_notAfter(cert.get()), time_t(to));
    // Each field is appended in the given order (location -1), so a test controls the order in
    // which CN, OU and O appear.
    const auto fill = [](X509_NAME* name, const Names& fields) {
        for (const auto& [field, value] : fields) {
            X509_NAME_add_entry_by_txt(name, field.constData(), MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(value.constData()),
                                       int(value.size()), -1, 0);
        }
    };
    fill(X509_get_subject_name(cert.get()), subject);
    fill(X509_get_issuer_name(cert.get()), issuer);
    X509_set_pubkey(cert.get(), key.get());
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) {
        return {};
    }
    // The first call only measures the length; the second writes into the sized buffer and
    // advances out.
    const int length = i2d_X509(cert.get(), nullptr);
    QByteArray der(length, '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(cert.get(), &out);
    return der;
}

QByteArray plainCertificate() {
    return makeCertificate({{"CN", "Plain"}}, {{"CN", "Issuer"}}, 1'600'000'000, 1'700'000'000);
}

// Writes little-endian: 0x01020304 at offset at becomes the bytes 04 03 02 01.
void putLe32(std::vector<uint8_t>& block, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        block[at + std::size_t(i)] = uint8_t(value >> (8 * i));
    }
}

std::size_t slotStart(int slot) {
    return PYLON_DIR_FIRST_SLOT + std::size_t(slot) * PYLON_DIR_SLOT_SIZE;
}

// The header words sit at +0, +4, +8 and +12, and +12 is set to 1 here; directorySlots shows that
// a slot with only its first word set is not listed. The name is copied without a terminator and
// relies on the zero-filled block, unless it reaches the slot end.
void putSlot(std::vector<uint8_t>& block, int slot, uint32_t keyPairs, uint32_t exchange,
             uint32_t signature, const QByteArray& name) {
    const std::size_t at = slotStart(slot);
    putLe32(block, at, keyPairs);
    putLe32(block, at + 4, exchange);
    putLe32(block, at + 8, signature);
    putLe32(block, at + 12, 1);
    std::memcpy(block.data() + at + PYLON_DIR_NAME_OFFSET, name.constData(),
                std::size_t(name.size()));
}

}  // namespace

void TestCertDecoding::directorySlots() {
    std::vector<uint8_t> block(PYLON_DIR_SIZE, 0);
    putSlot(block, 0, 3, 1, 0, "alpha");
    putSlot(block, 2, 2, 0, 7, "gamma");
    // Slot 1 has flags and a name but is not in use.
    putLe32(block, slotStart(1), 3);
    // Only slots 0 and 2 come back, in index order, with the exchange and signature words read as
    // flags.
    const auto slots = pylon::parseContainerDirectory(block.data(), block.size());
    QCOMPARE(slots.size(), std::size_t(2));
    QCOMPARE(slots[0].index, 0);
    QCOMPARE(slots[0].keyPairs, 3u);
    QVERIFY(slots[0].exchangeCert);
    QVERIFY(!slots[0].signatureCert);
    QCOMPARE(slots[0].name, QByteArray("alpha"));
    QCOMPARE(slots[1].index, 2);
    QVERIFY(slots[1].signatureCert);
    QCOMPARE(slots[1].name, QByteArray("gamma"));

    // As the assertions use the labels, slot 0, which has an exchange but no signature
    // certificate, yields the first label and the fourth, and the absent child carries data 0.
    // Slot 2, with keyPairs 2, yields a single child.
    const auto tree = pylon::certTree(slots, {"X", "S", "X-", "S-"});
    QCOMPARE(tree.size(), std::size_t(2));
    QCOMPARE(tree[0].data, 0x1000u);
    QCOMPARE(tree[0].children.size(), std::size_t(2));
    QCOMPARE(tree[0].children[0].text, QStringLiteral("X"));
    QCOMPARE(tree[0].children[1].text, QStringLiteral("S-"));
    QCOMPARE(tree[0].children[1].data, 0u);
    QCOMPARE(tree[1].data, 0x1002u);
    QCOMPARE(tree[1].children.size(), std::size_t(1));
    QCOMPARE(tree[1].children[0].data, 0x120000u);
}

void TestCertDecoding::nameWithoutTerminatorEndsAtSlot() {
    std::vector<uint8_t> block(PYLON_DIR_SIZE, 0);
    putSlot(block, 1, 1, 1, 0, "next");
    // Slot 0's name runs to the very end of the slot with no terminator.
    std::memset(block.data() + slotStart(0) + PYLON_DIR_NAME_OFFSET, 'n',
                PYLON_DIR_SLOT_SIZE - PYLON_DIR_NAME_OFFSET);
    // Marks slot 0 in use after the fill; the fill covers only slot 0's name and leaves slot 1
    // intact.
    putLe32(block, slotStart(0) + 12, 1);
    const auto slots = pylon::parseContainerDirectory(block.data(), block.size());
    QCOMPARE(slots.size(), std::size_t(2));
    QCOMPARE(slots[0].name.size(), qsizetype(PYLON_DIR_SLOT_SIZE - PYLON_DIR_NAME_OFFSET));
    // The name stops at the slot boundary instead of running on into slot 1.
    QVERIFY(!slots[0].name.contains("next"));
    QCOMPARE(slots[1].name, QByteArray("next"));
}

void TestCertDecoding::shortBlock() {
    std::vector<uint8_t> block(PYLON_DIR_SIZE, 0);
    putSlot(block, 0, 1, 1, 0, "kept");
    putSlot(block, 1, 1, 1, 0, "cut");
    // A block that ends inside slot 1's name: the slot is read up to the end.
    const std::size_t size = slotStart(1) + PYLON_DIR_NAME_OFFSET + 2;
    const auto slots = pylon::parseContainerDirectory(block.data(), size);
    QCOMPARE(slots.size(), std::size_t(2));
    QCOMPARE(slots[1].name, QByteArray("cu"));
    QVERIFY(pylon::parseContainerDirectory(block.data(), 10).empty());
    QVERIFY(pylon::parseContainerDirectory(nullptr, PYLON_DIR_SIZE).empty());
}

void TestCertDecoding::displayNames_data() {
    QTest::addColumn<QVariant>("subject");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* name, Names fields, const QString& expected) {
        QTest::newRow(name) << QVariant::fromValue(fields) << expected;
    };
    // The rows pin the preference CN, then OU, then O, then emailAddress. A country alone gives an
    // empty name, and each control character becomes U+FFFD.
    row("CN first", {{"O", "Org"}, {"OU", "Unit"}, {"CN", "Common"}}, "Common");
    row("no CN: OU", {{"O", "Org"}, {"OU", "Unit"}}, "Unit");
    row("no CN, no OU: O", {{"C", "CN"}, {"O", "Org"}}, "Org");
    row("e-mail last", {{"C", "CN"}, {"emailAddress", "a@example.org"}}, "a@example.org");
    row("nothing usable", {{"C", "CN"}}, "");
    row("UTF-8", {{"CN", "张三"}}, QStringLiteral("张三"));
    row("control characters", {{"CN", "two\nlines\x01"}}, QStringLiteral("two\uFFFDlines\uFFFD"));
}

void TestCertDecoding::displayNames() {
    QFETCH(QVariant, subject);
    QFETCH(QString, expected);
    const QByteArray der = makeCertificate(subject.value<Names>(), {{"OU", "Issuing unit"}},
                                           1'600'000'000, 1'700'000'000);
    QVERIFY(!der.isEmpty());
    const auto facts = pylon::decodeCertificate(der);
    QVERIFY(facts);
    QCOMPARE(facts->subject, expected);
    // The issuer has only an OU, so the same fallback gives its display name.
    QCOMPARE(facts->issuer, QStringLiteral("Issuing unit"));
    // Validity comes back as the same Unix seconds that were passed to makeCertificate.
    QCOMPARE(facts->notBefore, int64_t(1'600'000'000));
    QCOMPARE(facts->notAfter, int64_t(1'700'000'000));
}

void TestCertDecoding::undecodable_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = plainCertificate();
    // Each row must fail to decode: nothing, PEM text instead of DER, a cut certificate, and 128
    // KiB of filler.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("-----BEGIN CERTIFICATE-----");
    QTest::newRow("truncated") << good.left(good.size() / 2);
    QTest::newRow("last byte missing") << good.chopped(1);
    QTest::newRow("131072 zero bytes") << QByteArray(131072, '\0');
    QTest::newRow("131072 bytes of 0xff") << QByteArray(131072, '\xff');
}

void TestCertDecoding::undecodable() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!pylon::decodeCertificate(bytes));
}

void TestCertDecoding::validityInLocalTime() {
    const int64_t moment = 1'700'000'000;
    // The expected date is in local time, with a space on each side and no zero padding.
    const QDate local = QDateTime::fromSecsSinceEpoch(moment).date();
    QCOMPARE(pylon::validityDate(moment),
             QStringLiteral(" %1-%2-%3 ").arg(local.year()).arg(local.month()).arg(local.day()));
    // No zero padding.
    const int64_t newYear = QDateTime(QDate(2031, 1, 2), QTime(12, 0)).toSecsSinceEpoch();
    QCOMPARE(pylon::validityDate(newYear), QStringLiteral(" 2031-1-2 "));
}

void TestCertDecoding::certificateFileFailureLeavesNothing() {
    QTemporaryDir dir;
    {
        // The directory does not exist, so write fails and must record no written file.
        pylon::CertificateFiles files(dir.path() + QStringLiteral("/missing"));
        QVERIFY(!files.write(plainCertificate()));
        QVERIFY(files.written().isEmpty());
    }
    // After CertificateFiles is destroyed, the temporary directory must hold no files.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

void TestCertDecoding::garbageNeverBreaksParserOrDecoder() {
    // Seeded, so a failure repeats.
    QRandomGenerator random(0x5eed);
    const QByteArray good = plainCertificate();
    QVERIFY(pylon::decodeCertificate(good));
    int decoded = 0;
    // Cycles through four kinds of damage over 3000 rounds, each round starting again from the
    // good certificate.
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = good;
        switch (round % 4) {
            case 0:  // flipped bytes
                for (int i = 0, n = 1 + int(random.bounded(8)); i < n; ++i) {
                    bytes[int(random.bounded(quint32(bytes.size())))] = char(random.bounded(256));
                }
                break;
            case 1:  // cut anywhere
                bytes.truncate(int(random.bounded(quint32(bytes.size()))));
                break;
            case 2:  // grown length fields, trailing noise
                // Sets the outer length byte to long form with one to four length bytes following,
                // so the declared length no longer matches the data.
                bytes[1] = char(0x80 | random.bounded(1, 5));
                bytes.append(QByteArray(int(random.bounded(64u)), char(random.bounded(256))));
                break;
            default:  // noise of any length up to the buffer size
                // The resize yields 1 to PYLON_CERT_MAX bytes, and only the first 512 of them are
                // overwritten.
                bytes.resize(int(random.bounded(1u, quint32(PYLON_CERT_MAX + 1))));
                for (qsizetype i = 0; i < std::min<qsizetype>(bytes.size(), 512); ++i) {
                    bytes[i] = char(random.bounded(256));
                }
                break;
        }
        // Even a decode that succeeds must give a subject without a newline.
        if (const auto facts = pylon::decodeCertificate(bytes)) {
            ++decoded;
            QVERIFY(!facts->subject.contains(QLatin1Char('\n')));
        }
    }
    // At least one damaged input in the 3000 must be rejected.
    QVERIFY(decoded < 3000);

    // The block is reused across rounds, so earlier scrambling carries over. Slots beyond 2 stay
    // zero and must never be listed.
    std::vector<uint8_t> block(PYLON_DIR_SIZE, 0);
    for (int round = 0; round < 300; ++round) {
        // Headers and names of every slot scrambled, the block cut anywhere.
        for (int slot = 0; slot < 3; ++slot) {
            const std::size_t at = slotStart(slot);
            // Scrambles the first 80 bytes of the slot, covering the header and the start of the
            // name.
            for (std::size_t i = 0; i < 16 + 64; ++i) {
                block[at + i] = uint8_t(random.bounded(256));
            }
            // In about half the rounds, the name runs to the slot end with no terminator.
            if (random.bounded(2)) {
                std::memset(block.data() + at + PYLON_DIR_NAME_OFFSET, 'x',
                            PYLON_DIR_SLOT_SIZE - PYLON_DIR_NAME_OFFSET);
            }
        }
        const std::size_t size =
            random.bounded(2) ? block.size() : random.bounded(quint32(block.size()));
        const auto slots = pylon::parseContainerDirectory(block.data(), size);
        // Checks the parser's invariants: at most the three scrambled slots, indices ascending,
        // names bounded by the slot and free of NUL, and each name ending within the given size.
        QVERIFY(slots.size() <= 3);
        int previous = -1;
        for (const auto& slot : slots) {
            QVERIFY(slot.index > previous);
            previous = slot.index;
            QVERIFY(slot.name.size() <= qsizetype(PYLON_DIR_SLOT_SIZE - PYLON_DIR_NAME_OFFSET));
            QVERIFY(!slot.name.contains('\0'));
            QVERIFY(slotStart(slot.index) + PYLON_DIR_NAME_OFFSET + std::size_t(slot.name.size()) <=
                    size);
        }
        // Called only to show that the tree builder accepts whatever the parser returned.
        pylon::certTree(slots, {"a", "b", "c", "d"});
    }
}
