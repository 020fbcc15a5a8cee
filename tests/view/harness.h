#pragma once

#include "platform/messageboxes.h"
#include "simtokens.h"
#include "view/appcontext.h"

#include <QString>

#include <memory>
#include <vector>

// An application context on the virtual backend whose message boxes are
// recorded and answered instead of shown.
struct Harness {
    Harness() : ctx(SimTokens::binding()) {
        ctx.values.WindowTitle = StartupValues::fetchWindowTitle(ctx.api);
        ctx.values.fetchRest(ctx.api);
        ctx.boxes.setDefaultCaption(ctx.values.WindowTitle);
        ctx.boxes.setResponder([boxes = shown](const pylon::BoxRequest& request) {
            boxes->push_back(request);
            return pylon::BoxAnswer::Ok;
        });
    }

    QString text(const char* section, const char* key) const {
        return ctx.texts.text(section, key);
    }

    AppContext ctx;
    std::shared_ptr<std::vector<pylon::BoxRequest>> shown =
        std::make_shared<std::vector<pylon::BoxRequest>>();
};
