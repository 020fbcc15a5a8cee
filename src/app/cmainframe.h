#pragma once

#include <QMainWindow>

struct AppContext;
class CPylonDoc;
class CPylonView;

// The tool's single top-level window; hosts the device view.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame(AppContext& context, CPylonDoc& doc, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Builds the frame and its view; false when the tool cannot start.
    bool create();

    CPylonView* view() const { return view_; }

private:
    AppContext& ctx_;
    CPylonDoc& doc_;
    CPylonView* view_ = nullptr;
};
