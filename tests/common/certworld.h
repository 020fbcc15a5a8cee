#pragma once

#include "platform/messageboxes.h"
#include "token/tokenbinding.h"
#include "tokensimfixture.h"
#include "view/appcontext.h"

#include <memory>
#include <vector>

// A container recipe with what the certificate tests vary.
tokensim::ContainerSpec container(const QString& name, uint32_t keyPairs, uint32_t certs,
                                  int certDays = 365, int slot = -1);

// The virtual backend with the English texts for one test, one binding for
// the whole run, and an application context whose boxes are recorded.
struct CertWorld {
    CertWorld();

    static TokenBinding& binding();
    bool ready() const;
    // A token whose container recipes are given; returns its reader.
    QString insert(const QString& id, std::vector<tokensim::ContainerSpec> containers);
    QString text(const char* key) const { return ctx.texts.text("CertManagePage", key); }

    pylon::test::TokenSimFixture sim;
    AppContext ctx;
    std::shared_ptr<std::vector<pylon::BoxRequest>> boxes =
        std::make_shared<std::vector<pylon::BoxRequest>>();
};
