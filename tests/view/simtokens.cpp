#include "simtokens.h"

#include "config.h"
#include "pinhash.h"

#include <QFile>
#include <QTest>

SimTokens::SimTokens() {
    const QString state = dir_.filePath(QStringLiteral("state"));
    qputenv("TOKENSIM_STATE_DIR", state.toLocal8Bit());
    qputenv("TOKENSIM_CALL_LOG", dir_.filePath(QStringLiteral("calls.log")).toLocal8Bit());
    store_ = std::make_unique<tokensim::Store>(state);
}

TokenBinding& SimTokens::binding() {
    static TokenBinding shared;
    if (!shared.isCommandLoaded()) {
        shared.bind(QStringLiteral(PYLON_BIN_DIR "/pylon.ini"), QStringLiteral(PYLON_BIN_DIR));
    }
    return shared;
}

bool SimTokens::ready() const {
    return dir_.isValid() && binding().isCommandLoaded() && binding().isDeviceLoaded();
}

tokensim::Token SimTokens::token(const QString& id, uint32_t appFlags, const QByteArray& pin) {
    tokensim::Token t;
    t.id = id;
    t.label = id + QStringLiteral(" label");
    t.serial = QStringLiteral("SN-") + id;
    t.appFlags = appFlags;
    t.userPin = tokensim::hashPin(pin, 6);
    t.userPin.retries = 6;
    t.soPin = tokensim::hashPin("88888888", 10);
    t.soPin.retries = 10;
    return t;
}

void SimTokens::insert(const QString& reader, const tokensim::Token& token, tokensim::PinTag tag) {
    const QString problem = tokensim::validateToken(token);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(store_->createToken(token, tag), PY_OK);
    QCOMPARE(store_->insert(token.id, reader), PY_OK);
}

void SimTokens::remove(const QString& reader) {
    QCOMPARE(store_->remove(reader), PY_OK);
}

void SimTokens::setConfig(const QString& key, const QString& value) {
    QVERIFY(tokensim::setConfigValue(*store_, key, value));
}

void SimTokens::fault(const QString& entry, const QString& reader, uint32_t code) {
    QCOMPARE(store_->setFault({entry, reader, code}), PY_OK);
}

int SimTokens::userPinRetries(const QString& id) {
    const auto t = store_->token(id);
    return t ? t->userPin.retries : -1;
}

QStringList SimTokens::calls(const char* entry) const {
    QFile log(dir_.filePath(QStringLiteral("calls.log")));
    QStringList readers;
    if (!log.open(QIODevice::ReadOnly)) {
        return readers;
    }
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() >= 2 && fields[0] == entry) {
            readers << QString::fromUtf8(fields[1]);
        }
    }
    return readers;
}

void SimTokens::clearCalls() {
    QFile::remove(dir_.filePath(QStringLiteral("calls.log")));
}
