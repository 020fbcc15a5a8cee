/*
 * Drives the certificate page through a CertWorld, which supplies the application context, the
 * simulated token backend, its text table and a list of message boxes shown. Each test fills a
 * token with container recipes, builds a Sheet that holds the page after another page, and
 * activates it. It then checks the tree, the details text, the View button, the backend's call log
 * and the boxes. The opener the Sheet installs records each path instead of launching anything,
 * and can report failure on demand. RuntimeDir points XDG_RUNTIME_DIR at a temporary directory, so
 * written certificate files land where the tests can inspect them.
 */
#include "tst_certpage.h"

#include "certworld.h"
#include "pages/ccertmanagepage.h"
#include "pages/certdetailsdialog.h"
#include "support/certpagetexts.h"
#include "view/cqlcspsheet.h"
#include "view/sheetpage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/stat.h>

namespace {

// A second page whose activation hook does nothing; switching to it takes the current slot away
// from the certificate page, as reloadOnlyWhileActive does.
class OtherPage : public CSheetPage {
public:
    using CSheetPage::CSheetPage;
    void OnSetActive() override {}
};

// A sheet holding another page and the certificate page, with the viewer
// replaced by a recorder.
struct Sheet {
    // The opener lambda captures this, so a Sheet must stay where it was built; it is never copied
    // or moved here.
    explicit Sheet(AppContext& ctx) {
        other = new OtherPage(&sheet);
        page = new CCertManagePage(ctx, &sheet);
        // Every request is recorded before anything else, and when viewerFailure is non-empty the
        // failure callback is called at once; detailsDialogWhenNoViewerOpens uses this to make the
        // page fall back to its own dialog.
        page->setCertificateOpener(
            [this](const QString& path, std::function<void(const QString&)> failed) {
                opened << path;
                if (!viewerFailure.isEmpty()) {
                    failed(viewerFailure);
                }
            });
        sheet.adoptPage(other, QStringLiteral("other"));
        sheet.adoptPage(page, QStringLiteral("certificates"));
        sheet.showPages({other, page});
        sheet.show();  // clicks reach shown widgets only
        // QVERIFY returns on failure, and inside a constructor that only leaves the constructor:
        // the failure is logged, but the calling test goes on with the Sheet.
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    }
    // The tests expect the tree to be loaded right after this call.
    void activate() { sheet.setCurrentWidget(page); }

    // Children are looked up by object name on each call; if a name stops matching, the lookup
    // gives null and the callers dereference it.
    QTreeWidget* tree() const { return page->findChild<QTreeWidget*>("certTreeWidget"); }
    QString details() const {
        return page->findChild<QPlainTextEdit*>("detailsPlainTextEdit")->toPlainText();
    }
    QPushButton* view() const { return page->findChild<QPushButton*>("viewCertButton"); }
    // No bounds check: Qt returns null for a missing row, and the chained call then dereferences
    // it.
    QTreeWidgetItem* entry(int container, int child) const {
        return tree()->topLevelItem(container)->child(child);
    }

    // A parentless top-level window; both pages are created with it as their parent, so destroying
    // the Sheet takes them down with it, which viewWritesPrivateFileRemovedWithPage relies on.
    CQLCSPSheet sheet{nullptr};
    OtherPage* other = nullptr;
    CCertManagePage* page = nullptr;
    // Paths in the order the page asked for them, one per request, including requests that then
    // fail.
    QStringList opened;
    QString viewerFailure;  // set: no viewer opens the file
};

// Points the user's runtime directory at a private temporary one.
struct RuntimeDir {
    // Both whether the variable existed and its value are kept, because unset and empty differ;
    // dir is declared first, so it exists before the body points the variable at it and outlives
    // the restore in the destructor.
    RuntimeDir()
        : wasSet(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")), saved(qgetenv("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    }
    ~RuntimeDir() {
        if (wasSet) {
            qputenv("XDG_RUNTIME_DIR", saved);
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
    }
    QTemporaryDir dir;
    bool wasSet;
    QByteArray saved;
};

// An item with no UserRole value also reads as 0, so these checks cannot tell stored 0 from
// nothing stored.
uint32_t dataOf(const QTreeWidgetItem* item) {
    return item->data(0, Qt::UserRole).toUInt();
}

using Entries = QList<QPair<QString, uint32_t>>;

}  // namespace

// Runs before every test function; QSKIP here skips that test, and a throwaway CertWorld is built
// only to ask whether the backend is usable.
void TestCertPage::init() {
    if (!CertWorld().ready()) {
        QSKIP("the virtual token backend is not built");
    }
}

// A token whose directory holds no containers: exactly one directory read on activation, an empty
// tree, empty details, View disabled and no box.
void TestCertPage::emptyDirectoryGivesEmptyTree() {
    CertWorld w;
    w.insert(QStringLiteral("empty"), {});
    Sheet s(w.ctx);
    s.activate();
    // Activation records the page's index in the context's token state.
    QCOMPARE(w.ctx.token.ActivePageIndex, 2);
    QCOMPARE(w.sim.callCount(QStringLiteral("QC_ReadCSPCtrl")), 1);
    QCOMPARE(s.tree()->topLevelItemCount(), 0);
    QVERIFY(s.details().isEmpty());
    QVERIFY(!s.view()->isEnabled());
    QVERIFY(w.boxes->empty());
}

// In these rows the certs count picks the certificates present: 3 gives both children a
// certificate, 1 only the exchange one, 2 only the signature one, 0 neither. keyPairs 2 leaves
// only a signature child and 0 leaves no child; TwoRSAType 0 gives both children the same label.
void TestCertPage::treeFollowsDirectoryAndLabelSet_data() {
    QTest::addColumn<int>("twoRsaType");
    QTest::addColumn<uint>("keyPairs");
    QTest::addColumn<uint>("certs");
    QTest::addColumn<QStringList>("keys");  // label keys of the entries, in order
    QTest::addColumn<QList<uint>>("data");
    QTest::newRow("two types, both present")
        << 1 << 3u << 3u << QStringList{"IDS_KEYEXCHANGE_CERT", "IDS_SIGNATURE_CERT"}
        << QList<uint>{0x110000, 0x120000};
    QTest::newRow("one type, both present")
        << 0 << 3u << 3u << QStringList{"IDS_CERT", "IDS_CERT"} << QList<uint>{0x110000, 0x120000};
    QTest::newRow("two types, signature absent")
        << 1 << 3u << 1u << QStringList{"IDS_KEYEXCHANGE_CERT", "IDS_SIGNATURE_CERT_EMPTY"}
        << QList<uint>{0x110000, 0};
    QTest::newRow("two types, exchange absent")
        << 1 << 3u << 2u << QStringList{"IDS_KEYEXCHANGE_CERT_EMPTY", "IDS_SIGNATURE_CERT"}
        << QList<uint>{0, 0x120000};
    QTest::newRow("one type, both absent")
        << 0 << 3u << 0u << QStringList{"IDS_CERT_EMPTY", "IDS_CERT_EMPTY"} << QList<uint>{0, 0};
    QTest::newRow("signature key pair only")
        << 1 << 2u << 2u << QStringList{"IDS_SIGNATURE_CERT"} << QList<uint>{0x120000};
    QTest::newRow("no key pair") << 1 << 0u << 0u << QStringList{} << QList<uint>{};
}

// Root data must be 0x1000 in every row. For "two types, signature absent" the expected summary is
// the container line, then "  " plus the exchange label, then "  " plus the signature-empty label,
// joined by newlines.
void TestCertPage::treeFollowsDirectoryAndLabelSet() {
    QFETCH(int, twoRsaType);
    QFETCH(uint, keyPairs);
    QFETCH(uint, certs);
    QFETCH(QStringList, keys);
    QFETCH(QList<uint>, data);
    CertWorld w;
    w.sim.setConfig(QStringLiteral("TwoRSAType"), QString::number(twoRsaType));
    w.insert(QStringLiteral("shape"), {container(QStringLiteral("box-one"), keyPairs, certs)});
    Sheet s(w.ctx);
    s.activate();

    QCOMPARE(s.tree()->topLevelItemCount(), 1);
    QTreeWidgetItem* root = s.tree()->topLevelItem(0);
    QCOMPARE(root->text(0), QStringLiteral("box-one"));
    QCOMPARE(dataOf(root), 0x1000u);
    QCOMPARE(root->childCount(), keys.size());
    QStringList lines{w.text("IDS_CONTAINER") + "box-one" + w.text("IDS_RIGHT_PARENTHESIS")};
    for (int i = 0; i < keys.size(); ++i) {
        // The QByteArray from toLatin1 lives until the end of the full expression, so the pointer
        // passed to text stays valid for the call.
        QCOMPARE(root->child(i)->text(0), w.text(keys[i].toLatin1().constData()));
        QCOMPARE(dataOf(root->child(i)), data[i]);
        lines << "  " + w.text(keys[i].toLatin1().constData());
    }
    // Reload selects the first container and summarises it unasked.
    QCOMPARE(s.tree()->currentItem(), root);
    QCOMPARE(s.details(), lines.join('\n'));
    QVERIFY(!s.view()->isEnabled());
    QVERIFY(w.boxes->empty());
}

// The recipes are inserted last first, yet the tree is ordered by each recipe's last argument: 0
// shows up as data 0x1000 in row 0 and 2 as 0x1002 in row 1. After loading, the first row is the
// current item.
void TestCertPage::containersKeepTheirSlots() {
    CertWorld w;
    w.insert(QStringLiteral("slots"), {container(QStringLiteral("last"), 3, 3, 365, 2),
                                       container(QStringLiteral("first"), 1, 1, 365, 0)});
    Sheet s(w.ctx);
    s.activate();
    QCOMPARE(s.tree()->topLevelItemCount(), 2);
    QCOMPARE(s.tree()->topLevelItem(0)->text(0), QStringLiteral("first"));
    QCOMPARE(dataOf(s.tree()->topLevelItem(0)), 0x1000u);
    QCOMPARE(s.tree()->topLevelItem(1)->text(0), QStringLiteral("last"));
    QCOMPARE(dataOf(s.tree()->topLevelItem(1)), 0x1002u);
    QCOMPARE(s.tree()->currentItem(), s.tree()->topLevelItem(0));
}

void TestCertPage::certificateDetails() {
    CertWorld w;
    tokensim::ContainerSpec recipe = container(QStringLiteral("detail"), 1, 1);
    recipe.certDays = 100;
    w.insert(QStringLiteral("details"), {recipe});
    Sheet s(w.ctx);
    s.activate();
    s.tree()->setCurrentItem(s.entry(0, 0));

    // Self-signed: the token's label is both subject and issuer; valid
    // from a day ago.
    const QDate from = QDate::currentDate().addDays(-1);
    const QDate to = QDate::currentDate().addDays(100);
    // arg(int) adds no leading zeros, so months and days are unpadded, and each date sits between
    // single spaces.
    const auto date = [](QDate d) {
        return QStringLiteral(" %1-%2-%3 ").arg(d.year()).arg(d.month()).arg(d.day());
    };
    const QString summary = w.text("IDS_CONTAINER") + "detail" + w.text("IDS_RIGHT_PARENTHESIS");
    // Issued for 100 days: 99 and some hours are left once a second has passed.
    const QString expected = w.text("IDS_ISSUE_TO") + "details holder\n" + w.text("IDS_ISSUER") +
                             "details holder\n" + w.text("IDS_VALIDITY") + date(from) +
                             w.text("IDS_TO") + date(to) + "\n" + w.text("PY_CERT_DAYS_LEFT");
    // The pattern is anchored, so any text before or after the expected lines fails the match.
    const QRegularExpression details(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(expected) + QStringLiteral("(99|100)")));
    QVERIFY2(details.match(s.details()).hasMatch(), qPrintable(s.details()));
    QVERIFY(!s.details().contains(summary));  // the details replace the summary
    QVERIFY(s.view()->isEnabled());
    QVERIFY(w.boxes->empty());
}

// One label set and two stored, different certificates: double-clicking child 0 must hand the
// opener a file holding cert(1), and child 1 a file holding cert(2).
void TestCertPage::eachEntryReadsItsKeySpec() {
    // The written files go into the temporary runtime directory, not the user's.
    const RuntimeDir runtime;
    CertWorld w;
    w.sim.setConfig(QStringLiteral("TwoRSAType"), QStringLiteral("0"));
    const QString id = QStringLiteral("uses");
    w.insert(id, {container(QStringLiteral("pair"), 3, 3)});
    const auto token = w.sim.token(id);
    QVERIFY(token);
    const tokensim::Container& stored = token->containers.front();
    // Without distinct certificates, reading the wrong one would still compare equal.
    QVERIFY(stored.exchangeCert != stored.signatureCert);

    Sheet s(w.ctx);
    s.activate();
    for (int child = 0; child < 2; ++child) {
        s.tree()->setCurrentItem(s.entry(0, child));
        QVERIFY(s.view()->isEnabled());
        // A double click is a press and release, then the second press.
        const QPoint at = s.tree()->visualItemRect(s.entry(0, child)).center();
        QTest::mouseClick(s.tree()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(s.tree()->viewport(), Qt::LeftButton, {}, at);
        // Each double click adds exactly one request.
        QCOMPARE(s.opened.size(), child + 1);
        QFile written(s.opened.last());
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), stored.cert(uint32_t(child + 1)));
    }
}

// After a present certificate fills the details, moving to the absent one empties them and
// disables View. Calling ViewCertificate directly still opens nothing and never reads a
// certificate.
void TestCertPage::absentCertificateClearsDetails() {
    CertWorld w;
    w.insert(QStringLiteral("absent"), {container(QStringLiteral("half"), 3, 1)});
    Sheet s(w.ctx);
    s.activate();
    s.tree()->setCurrentItem(s.entry(0, 0));
    QVERIFY(!s.details().isEmpty());
    // Clearing the log makes the count checked below cover only what follows the move.
    w.sim.clearCallLog();
    s.tree()->setCurrentItem(s.entry(0, 1));
    QVERIFY(s.details().isEmpty());
    QVERIFY(!s.view()->isEnabled());
    s.page->ViewCertificate();
    QVERIFY(s.opened.isEmpty());
    QCOMPARE(w.sim.callCount(QStringLiteral("QC_ReadCert")), 0);
    QVERIFY(w.boxes->empty());
}

// The read-fails row keeps the stored certificate and makes the read call fail instead. The other
// rows store bytes that do not decode, from one byte up to 131072.
void TestCertPage::failedReadOrDecodeComplainsOnce_data() {
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<QByteArray>("stored");  // what the token holds instead (read works)
    QTest::addColumn<QString>("key");
    QTest::newRow("read fails") << true << QByteArray() << "IDS_CERT_NOT_EXIST";
    QTest::newRow("not DER") << false << QByteArray("not a certificate") << "IDS_CERT_INVALID";
    QTest::newRow("one byte") << false << QByteArray(1, '\x30') << "IDS_CERT_INVALID";
    QTest::newRow("131072 bytes") << false << QByteArray(131072, '\x30') << "IDS_CERT_INVALID";
}

void TestCertPage::failedReadOrDecodeComplainsOnce() {
    QFETCH(bool, readFails);
    QFETCH(QByteArray, stored);
    QFETCH(QString, key);
    CertWorld w;
    const QString id = QStringLiteral("broken");
    const QString reader = w.insert(id, {container(QStringLiteral("bad"), 1, 1)});
    Sheet s(w.ctx);
    s.activate();
    // A good certificate first, so a stale buffer would show.
    s.tree()->setCurrentItem(s.entry(0, 0));
    QVERIFY(s.view()->isEnabled());
    // Moving to the container in between makes the next setCurrentItem a real change, which causes
    // a fresh read.
    s.tree()->setCurrentItem(s.tree()->topLevelItem(0));

    if (readFails) {
        // The fault is tied to the reader name that insert returned.
        QVERIFY(w.sim.setFault(QStringLiteral("QC_ReadCert"), PY_ERR_NOT_FOUND, reader));
    } else {
        QVERIFY(w.sim.editToken(
            id, [&](tokensim::Token& t) { t.containers[0].exchangeCert = stored; }));
    }
    s.tree()->setCurrentItem(s.entry(0, 0));
    // Exactly one box; a second complaint for the same selection fails this check.
    QCOMPARE(w.boxes->size(), std::size_t(1));
    QCOMPARE(w.boxes->front().text, w.text(key.toLatin1().constData()));
    QCOMPARE(w.boxes->front().icon, pylon::BoxIcon::Error);
    QVERIFY(s.details().isEmpty());
    QVERIFY(!s.view()->isEnabled());
    QCOMPARE(s.tree()->currentItem(), s.entry(0, 0));  // the selection stays
    // A direct call after the failure must open nothing.
    s.page->ViewCertificate();
    QVERIFY(s.opened.isEmpty());
}

// A failing directory read is silent: no rows, no details and no box.
void TestCertPage::failedDirectoryReadLeavesTreeEmpty() {
    CertWorld w;
    const QString reader =
        w.insert(QStringLiteral("nodir"), {container(QStringLiteral("c"), 3, 3)});
    QVERIFY(w.sim.setFault(QStringLiteral("QC_ReadCSPCtrl"), PY_ERR_STORAGE, reader));
    Sheet s(w.ctx);
    s.activate();
    QCOMPARE(s.tree()->topLevelItemCount(), 0);
    QVERIFY(s.details().isEmpty());
    QVERIFY(w.boxes->empty());
}

// With the other page current, Reload must neither read the directory nor ask for the TwoRSAType
// setting, and the rows loaded earlier remain.
void TestCertPage::reloadOnlyWhileActive() {
    CertWorld w;
    w.insert(QStringLiteral("inactive"), {container(QStringLiteral("c"), 3, 3)});
    Sheet s(w.ctx);
    s.activate();
    QCOMPARE(s.tree()->topLevelItemCount(), 1);
    s.sheet.setCurrentWidget(s.other);
    w.sim.clearCallLog();
    s.page->Reload();
    QCOMPARE(w.sim.callCount(QStringLiteral("QC_ReadCSPCtrl")), 0);
    QCOMPARE(w.sim.callCount(QStringLiteral("QRGetTwoRSAType")), 0);
    QCOMPARE(s.tree()->topLevelItemCount(), 1);
}

void TestCertPage::viewWritesPrivateFileRemovedWithPage() {
    const RuntimeDir runtime;
    CertWorld w;
    const QString id = QStringLiteral("viewer");
    w.insert(id, {container(QStringLiteral("v"), 1, 1)});
    QString path;
    {
        Sheet s(w.ctx);
        s.activate();
        s.tree()->setCurrentItem(s.entry(0, 0));
        // The button click and the direct call each write a file, so there are two requests with
        // different paths.
        QTest::mouseClick(s.view(), Qt::LeftButton);
        s.page->ViewCertificate();
        QCOMPARE(s.opened.size(), 2);
        QVERIFY(s.opened[0] != s.opened[1]);  // a fresh name each time
        path = s.opened[0];
        const QFileInfo info(path);
        QCOMPARE(info.absolutePath(), QFileInfo(runtime.dir.path()).absoluteFilePath());
        QVERIFY(info.fileName().startsWith("Cert"));
        QVERIFY(info.fileName().endsWith(".cer"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // Only the owner may read or write the file.
        QCOMPARE(st.st_mode & 0777, 0600u);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), w.sim.token(id)->containers[0].exchangeCert);
        QVERIFY(w.boxes->empty());
        // A container double-clicked views nothing.
        s.tree()->setCurrentItem(s.tree()->topLevelItem(0));
        s.page->ViewCertificate();
        QCOMPARE(s.opened.size(), 2);
    }
    QVERIFY(!QFile::exists(path));
    // The directory must hold no files at all, so the second file written is removed too, not only
    // the first.
    QCOMPARE(QDir(runtime.dir.path()).entryList(QDir::Files), QStringList());
}

// These rows run with CertExpiredDays set to 30: -3 days gives the expired mark, 11 is within 30
// and gives the days-left mark, 40 gives no mark.
void TestCertPage::treeMarksDueCertificates_data() {
    QTest::addColumn<int>("days");
    // What the label gains (a pattern); empty: nothing. A certificate issued
    // for 11 days has 10 days and some hours left once a second has passed.
    QTest::addColumn<QString>("mark");
    QTest::newRow("expired") << -3 << R"( \(expired\))";
    QTest::newRow("within the period") << 11 << R"( \(expires in 1[01] days\))";
    QTest::newRow("beyond the period") << 40 << "";
}

void TestCertPage::treeMarksDueCertificates() {
    QFETCH(int, days);
    QFETCH(QString, mark);
    CertWorld w;
    w.sim.setConfig(QStringLiteral("CertExpiredDays"), QStringLiteral("30"));
    w.insert(QStringLiteral("marks"), {container(QStringLiteral("c"), 1, 1, days)});
    Sheet s(w.ctx);
    s.activate();
    QTreeWidgetItem* entry = s.entry(0, 0);
    const QRegularExpression expected(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(w.text("IDS_KEYEXCHANGE_CERT")) + mark));
    QVERIFY2(expected.match(entry->text(0)).hasMatch(), qPrintable(entry->text(0)));
    // The label is red exactly when a mark is expected.
    QCOMPARE(entry->foreground(0).color() == QColor(Qt::red), !mark.isEmpty());
    QVERIFY(w.boxes->empty());
}

// With no viewer the page shows the certificate itself; Details does so at
// once; Export writes DER or PEM by the chosen name.
void TestCertPage::detailsDialogWhenNoViewerOpens() {
    const RuntimeDir runtime;
    CertWorld w;
    const QString id = QStringLiteral("dialog");
    w.insert(id, {container(QStringLiteral("c"), 1, 1, 100)});
    // editToken is used only to read out the stored bytes.
    QByteArray der;
    QVERIFY(
        w.sim.editToken(id, [&der](tokensim::Token& t) { der = t.containers[0].exchangeCert; }));
    Sheet s(w.ctx);
    s.activate();
    s.tree()->setCurrentItem(s.entry(0, 0));

    QTest::mouseClick(s.view(), Qt::LeftButton);  // the viewer opens it
    QCOMPARE(s.opened.size(), 1);
    // While the viewer works, no dialog is created.
    QVERIFY(!s.page->detailsDialog());
    s.viewerFailure = QStringLiteral("no viewer");
    // This failing request is still recorded, so the count becomes 2 here and must stay 2 at the
    // end.
    QTest::mouseClick(s.view(), Qt::LeftButton);
    CertDetailsDialog* dialog = s.page->detailsDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    const QString text = dialog->detailsText();
    // Colon-separated upper-case hex pairs.
    const QString sha256 = QString::fromLatin1(
        QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex(':').toUpper());
    for (const QString& expected :
         {QStringLiteral("CN = dialog holder"), sha256, QStringLiteral("EC (prime256v1), 256 bits"),
          QStringLiteral("Key Encipherment"), w.ctx.texts.text("CertDetailsDlg", "PY_SHA1")}) {
        QVERIFY2(text.contains(expected), qPrintable(expected + " not in\n" + text));
    }
    // Issued for 100 days, as above.
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\b(99|100) days left"))),
             qPrintable(text));

    QTemporaryDir out;
    // The upper-case PEM suffix must still produce PEM.
    for (const QString& name : {QStringLiteral("c.cer"), QStringLiteral("c.PEM")}) {
        const QString path = out.filePath(name);
        // The chooser lambda stands in for the save dialog and returns the target path.
        dialog->setFileChooser([path](QWidget*, const QString&) { return path; });
        dialog->exportCertificate();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        if (name.endsWith("cer")) {
            QCOMPARE(written, der);
        } else {
            // OpenSSL reads the PEM back to the same certificate.
            BIO* bio = BIO_new_mem_buf(written.constData(), int(written.size()));
            X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
            QVERIFY(cert);
            unsigned char* back = nullptr;
            const int size = i2d_X509(cert, &back);
            QCOMPARE(QByteArray(reinterpret_cast<char*>(back), size), der);
            OPENSSL_free(back);
            X509_free(cert);
            BIO_free(bio);
        }
    }
    // A file that cannot be written is said so.
    dialog->setFileChooser([](QWidget*, const QString&) { return QStringLiteral("/proc/x.cer"); });
    dialog->exportCertificate();
    QCOMPARE(w.boxes->size(), std::size_t(1));
    QCOMPARE(w.boxes->front().text, w.ctx.texts.text("CertDetailsDlg", "PY_EXPORT_FAILED"));

    dialog->close();
    // QTRY_VERIFY keeps processing events until the check holds, so it also passes when the dialog
    // goes away only after close returns.
    QTRY_VERIFY(!s.page->detailsDialog());
    s.page->findChild<QPushButton*>("detailsCertButton")->click();
    QVERIFY(s.page->detailsDialog());
    QCOMPARE(s.opened.size(), 2);  // Details asks no viewer
}
