/*
 * Stores named byte values as public token data objects tagged with application "Pylon". Objects
 * are found by class, token flag, application and label. writeDataObject creates the new object
 * before destroying the old ones, and tokenLabel prefers the "label" object over the label in the
 * token's info.
 */
#include "dataobjects.h"

#include "module.h"

namespace pylonp11 {
namespace {

const QByteArray Application = QByteArrayLiteral("Pylon");

std::vector<CK_OBJECT_HANDLE> objectsNamed(const Session& session, const QByteArray& name) {
    CK_OBJECT_CLASS cls = CKO_DATA;
    CK_BBOOL yes = CK_TRUE;
    // The template points into Application and name, which stay alive until find returns.
    CK_ATTRIBUTE match[] = {
        {CKA_CLASS, &cls, sizeof cls},
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_APPLICATION, const_cast<char*>(Application.constData()),
         static_cast<CK_ULONG>(Application.size())},
        {CKA_LABEL, const_cast<char*>(name.constData()), static_cast<CK_ULONG>(name.size())},
    };
    return session.find(match, 4);
}

}  // namespace

std::optional<QByteArray> readDataObject(const Session& session, const QString& name) {
    const auto found = objectsNamed(session, name.toUtf8());
    if (found.empty()) {
        return std::nullopt;
    }
    // When several objects share a name, the first one found is read; a value that cannot be read
    // counts as absent.
    return session.attribute(found.front(), CKA_VALUE);
}

PYRESULT writeDataObject(const Session& session, const QString& name, const QByteArray& value) {
    const QByteArray label = name.toUtf8();
    CK_OBJECT_CLASS cls = CKO_DATA;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    // A copy, since CKA_VALUE takes a non-const pointer.
    QByteArray data = value;
    CK_ATTRIBUTE object[] = {
        {CKA_CLASS, &cls, sizeof cls},
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_PRIVATE, &no, sizeof no},
        {CKA_APPLICATION, const_cast<char*>(Application.constData()),
         static_cast<CK_ULONG>(Application.size())},
        {CKA_LABEL, const_cast<char*>(label.constData()), static_cast<CK_ULONG>(label.size())},
        {CKA_VALUE, data.data(), static_cast<CK_ULONG>(data.size())},
    };
    const auto old = objectsNamed(session, label);
    // The new object first, so a failure leaves the old value in place.
    CK_OBJECT_HANDLE created = CK_INVALID_HANDLE;
    const CK_RV rv = session.f()->C_CreateObject(session.handle(), object, 6, &created);
    if (rv != CKR_OK) {
        return resultOf(rv);
    }
    // Every older object of the name is destroyed, so duplicates collapse into the new one.
    for (CK_OBJECT_HANDLE h : old) {
        session.f()->C_DestroyObject(session.handle(), h);
    }
    return PY_OK;
}

PYRESULT tokenLabel(const char* reader, QString* label) {
    Session session;
    if (const PYRESULT r = session.open(reader, false); r != PY_OK) {
        return r;
    }
    if (const auto chosen = readDataObject(session, QStringLiteral("label"))) {
        *label = QString::fromUtf8(*chosen);
        return PY_OK;
    }
    CK_TOKEN_INFO info{};
    // Without a readable "label" object, the label from the token's own info is used.
    if (const PYRESULT r = tokenInfo(reader, &info); r != PY_OK) {
        return r;
    }
    *label = blankPadded(info.label, sizeof info.label);
    return PY_OK;
}

}  // namespace pylonp11
