/*
 * Sets up one certificate test's world: a simulated token backend set to the English texts, the
 * shared virtual binding, and an application context whose message boxes are answered with Ok and
 * recorded instead of shown. insert builds a token from container recipes and points the context's
 * token at its reader.
 */
#include "certworld.h"
#include "virtualbinding.h"

#include <QTest>

CertWorld::CertWorld() : ctx(binding()) {
    sim.setConfig(QStringLiteral("Language"), QStringLiteral("0409"));
    ctx.values.WindowTitle = QStringLiteral("Pylon test");
    ctx.boxes.setDefaultCaption(ctx.values.WindowTitle);
    // The lambda captures the shared_ptr by value, so the recorded list lives as long as the
    // responder does; every request is appended, then answered Ok.
    ctx.boxes.setResponder([shown = boxes](const pylon::BoxRequest& request) {
        shown->push_back(request);
        return pylon::BoxAnswer::Ok;
    });
}

TokenBinding& CertWorld::binding() {
    return pylon::test::virtualBinding();
}

bool CertWorld::ready() const {
    return sim.isValid() && binding().isCommandLoaded();
}

QString CertWorld::insert(const QString& id, std::vector<tokensim::ContainerSpec> containers) {
    tokensim::TokenSpec recipe;
    recipe.id = id;
    recipe.label = id + QStringLiteral(" holder");
    recipe.containers = std::move(containers);
    // For id "A", the token is labelled "A holder" and its reader asked for as "Reader A"; the
    // name insertNew returns is the one stored and handed back.
    const QString reader = sim.insertNew(recipe, QStringLiteral("Reader ") + id);
    ctx.token.ReaderName = reader;
    return reader;
}

tokensim::ContainerSpec container(const QString& name, uint32_t keyPairs, uint32_t certs,
                                  int certDays, int slot) {
    tokensim::ContainerSpec recipe;
    recipe.name = name;
    recipe.keyPairs = keyPairs;
    recipe.certs = certs;
    recipe.certDays = certDays;
    recipe.slot = slot;
    return recipe;
}
