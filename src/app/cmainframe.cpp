#include "cmainframe.h"

#include "app/appcontext.h"
#include "view/cpylondoc.h"
#include "view/cpylonview.h"

CMainFrame::CMainFrame(AppContext& context, CPylonDoc& doc, QWidget* parent)
    : QMainWindow(parent, Qt::Tool), ctx_(context), doc_(doc) {}

CMainFrame::~CMainFrame() = default;

bool CMainFrame::create() {
    view_ = new CPylonView(ctx_, this);
    setCentralWidget(view_);
    setWindowTitle(doc_.title());
    view_->OnInitialUpdate();
    return true;
}
