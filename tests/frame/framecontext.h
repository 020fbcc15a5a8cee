#pragma once

#include "app/cmainframe.h"
#include "platform/messageboxes.h"
#include "token/tokenbinding.h"
#include "view/appcontext.h"
#include "view/cpylondoc.h"
#include "virtualbinding.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <vector>

// One frame on the virtual backend, with message boxes recorded and
// answered, and a URL list file of its own.
struct FrameContext {
    static TokenBinding& binding() { return pylon::test::virtualBinding(); }

    FrameContext() : ctx(binding()) {
        ctx.values.WindowTitle = StartupValues::fetchWindowTitle(ctx.api);
        ctx.values.fetchRest(ctx.api);
        ctx.boxes.setDefaultCaption(ctx.values.WindowTitle);
        ctx.boxes.setResponder([boxes = boxes, answer = answer](const pylon::BoxRequest& r) {
            const std::lock_guard lock(boxes->mutex);
            boxes->shown.push_back(r);
            return *answer;
        });
        doc.OnNewDocument(ctx.values.WindowTitle);
    }

    // Builds and creates the frame; false when create() refused. The
    // offscreen platform has no tray, so whether the frame has one is set.
    bool createFrame(bool tray = true,
                     std::chrono::milliseconds settle = std::chrono::milliseconds(200)) {
        frame = std::make_unique<CMainFrame>(ctx, doc);
        frame->setDeviceEventOptions({urlSet(), settle});
        frame->setTrayAvailable(tray);
        return frame->create();
    }

    QString urlSet() const { return dir.filePath(QStringLiteral("URLSet.ini")); }

    std::vector<pylon::BoxRequest> shownBoxes() const {
        const std::lock_guard lock(boxes->mutex);
        return boxes->shown;
    }

    QString text(const char* section, const char* key) const {
        return ctx.texts.text(section, key);
    }

    struct Boxes {
        std::mutex mutex;
        std::vector<pylon::BoxRequest> shown;
    };
    std::shared_ptr<Boxes> boxes = std::make_shared<Boxes>();
    std::shared_ptr<pylon::BoxAnswer> answer =
        std::make_shared<pylon::BoxAnswer>(pylon::BoxAnswer::Ok);
    QTemporaryDir dir;
    AppContext ctx;
    CPylonDoc doc;
    std::unique_ptr<CMainFrame> frame;
};
