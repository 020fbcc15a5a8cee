#include "cpylonview.h"

#include "base/utf8cut.h"
#include "pages/ccertmanagepage.h"
#include "pages/cchangepinpage.h"
#include "pages/cdeviceinfopage.h"
#include "pages/cwebsetpage.h"
#include "platform/waitcursor.h"
#include "platform/windowcentre.h"
#include "support/readerlist.h"
#include "support/textsource.h"
#include "token/tokenbinding.h"
#include "view/appcontext.h"
#include "view/cqlcspsheet.h"
#include "view/devicelister.h"
#include "view/pageset.h"
#include "view/sheetpage.h"
#include "view/textfit.h"
#include "view/tokenfacts.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

constexpr const char* kSection = "PylonView";
constexpr int kShortestListChars = 16;

// Without the frame's list (a view on its own, as in tests) the readers are
// listed afresh.
QStringList listAllReaders(const TokenBinding& api) {
    pylon::ReaderList list;
    list.refill(api);
    QStringList names;
    for (const QByteArray& name : list.names()) {
        names << QString::fromUtf8(name);
    }
    return names;
}

}  // namespace

CPylonView::CPylonView(AppContext& context, QWidget* parent) : QWidget(parent), ctx_(context) {
    setObjectName(QStringLiteral("pylonView"));
    const auto kept = [this](const char* key) {
        return ctx_.texts.text(kSection, key, pylon::kKeptTextBytes);
    };
    ctx_.kept.ContactFirstText = kept("IDS_CONTACT_FIRST");
    ctx_.kept.OtherAppText = kept("IDS_OTHER_APP");
    ctx_.kept.RefreshText = kept("IDS_REFRESH");

    group_ = new QGroupBox(this);
    group_->setObjectName(QStringLiteral("deviceGroupBox"));
    devices_ = new QComboBox(group_);
    devices_->setObjectName(QStringLiteral("deviceComboBox"));
    devices_->setEditable(false);
    // The sheet sets the width: a long reader name must not widen the window.
    devices_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    devices_->setMinimumContentsLength(kShortestListChars);
    refresh_ = new QPushButton(group_);
    refresh_->setObjectName(QStringLiteral("refreshButton"));
    auto* row = new QHBoxLayout(group_);
    row->addWidget(devices_, 1);
    row->addWidget(refresh_);

    // Natural sizes and the style's margins throughout; the view takes the
    // size its layout asks for.
    column_ = new QVBoxLayout(this);
    column_->setSizeConstraint(QLayout::SetFixedSize);
    column_->addWidget(group_);

    connect(devices_, &QComboBox::activated, this, &CPylonView::OnDeviceChosen);
    connect(refresh_, &QPushButton::clicked, this, &CPylonView::OnRefreshAll);
}

CPylonView::~CPylonView() = default;

void CPylonView::createSheet() {
    sheet_ = new CQLCSPSheet(this);
    column_->addWidget(sheet_);
    const auto title = [this](const char* key) {
        return ctx_.texts.text(kSection, key, pylon::kShortLabelBytes);
    };
    certPage_ = new CCertManagePage(ctx_, sheet_);
    sheet_->adoptPage(certPage_, title("IDS_TABTITLE_CERTMGR"));
    pinPage_ = new CChangePINPage(ctx_, sheet_);
    sheet_->adoptPage(pinPage_, title("IDS_TABTITLE_PIN"));
    webPage_ = new CWebSetPage(ctx_, sheet_);
    sheet_->adoptPage(webPage_, title("IDS_TABTITLE_WEBSET"));
    deviceInfo_ = new CDeviceInfoPage(ctx_, sheet_);
    sheet_->adoptPage(deviceInfo_, title("IDS_TABTITLE_DEVINFO"));
    sheet_->showPages({deviceInfo_});

    // One fixed size for every page set, so the frame never has to resize;
    // never more than the screen holds.
    sheet_->setFixedSize(sheet_->sizeForAllPages().boundedTo(pylon::workArea(this).size()));
    // The sheet opens on its first page, which fills itself as it shows.
    deviceInfo_->OnSetActive();
}

void CPylonView::fitFrame() {
    QWidget* frame = window();
    if (frame == this) {
        return;
    }
    frame->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    frame->adjustSize();
    // The window manager's frame, once known, must fit the work area too.
    const QSize decoration = frame->frameGeometry().size() - frame->size();
    frame->setFixedSize(frame->size().boundedTo(pylon::workArea(frame).size() - decoration));
    ctx_.FrameWidth = frame->frameGeometry().width();
    ctx_.FrameHeight = frame->frameGeometry().height();
}

void CPylonView::fitTexts() {
    const auto piece = [](const QString& text) {
        return pylon::fitToBuffer(text, pylon::kMessageTextBytes);
    };
    // Long translations are cut to the sheet's width, not the other way round.
    pylon::setFittedTitle(
        group_,
        pylon::compose("%s %s %s",
                       {ctx_.texts.text(kSection, "IDS_SEL_ONE"), piece(ctx_.values.DeviceName),
                        ctx_.texts.text(kSection, "IDS_SAFE_DEV")},
                       pylon::kKeptTextBytes),
        sheet_->width() - pylon::lineWidthFor(group_, 4));
    pylon::setFittedText(refresh_, ctx_.texts.text(kSection, "IDS_BUTTON_DEV_REFRESH"),
                         pylon::lineWidthFor(refresh_, pylon::kLineChars / 2));
}

void CPylonView::buildSheet() {
    createSheet();
    fitTexts();
    fitFrame();
}

void CPylonView::ensureSheet() {
    if (sheet_) {
        return;
    }
    buildSheet();
    adaptPages();
    pylon::centreOnDesktop(window());
}

void CPylonView::OnInitialUpdate(SheetBuild build) {
    if (build == SheetBuild::Now) {
        buildSheet();
    }
    if (!pylon::listingShowsTokens(ListDevices())) {
        return;
    }
    if (ctx_.token.DeviceCount != 0) {
        firstChoicePending_ = false;
        devices_->setCurrentIndex(0);
        SelectDevice();
    }
    if (sheet_) {
        pylon::centreOnDesktop(window());
    }
}

PYRESULT CPylonView::ListDevices() {
    devices_->clear();
    const QStringList readers = readers_ ? readers_() : listAllReaders(ctx_.api);
    const pylon::DeviceListing listing = pylon::listUsableTokens(ctx_.api, readers);
    QStringList sorted;
    for (const QString& reader : listing.readers) {
        const qsizetype at = pylon::sortedPosition(sorted, reader);
        sorted.insert(at, reader);
        devices_->insertItem(static_cast<int>(at), reader);
    }
    if (pylon::listingShowsTokens(listing.result)) {
        ctx_.token.DeviceCount = static_cast<int32_t>(listing.readers.size());
    }
    if (listing.result != PY_OK) {
        showRetryBox();
    }
    return listing.result;
}

void CPylonView::showRetryBox() {
    // The box's loop runs the refreshes that arrivals ask for; each would
    // find the same fault, and one box says it.
    if (retryBoxOpen_) {
        return;
    }
    retryBoxOpen_ = true;
    ctx_.boxes.show(this, ctx_.texts.text(kSection, "IDS_RETRY_DEV"), pylon::BoxIcon::Question);
    retryBoxOpen_ = false;
}

void CPylonView::Refresh() {
    const std::lock_guard<std::recursive_mutex> guard(refreshLock_);
    const pylon::WaitCursor busy;
    const PYRESULT listed = ListDevices();
    if (!pylon::listingShowsTokens(listed)) {
        return;
    }
    if (firstChoicePending_ && ctx_.token.DeviceCount > 0) {
        firstChoicePending_ = false;
        devices_->setCurrentIndex(0);
    } else if (ctx_.token.DeviceCount == 1) {
        devices_->setCurrentIndex(0);
    } else if (ctx_.token.DeviceCount > 1) {
        // An exact match only: a withdrawn token leaves nothing selected.
        int chosen =
            devices_->findText(ctx_.token.ReaderName, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // Past the tenth token the chosen name can be one the list leaves
        // out, though still inserted: the page must show a listed token.
        if (chosen < 0 && listed == PY_ERR_TOO_MANY_TOKENS) {
            chosen = 0;
        }
        devices_->setCurrentIndex(chosen);
    }
    SelectDevice();
}

void CPylonView::SelectDevice() {
    if (devices_->currentIndex() >= 0) {
        ctx_.token.ReaderName =
            pylon::fitToBuffer(devices_->currentText(), CurrentToken::kReaderNameBytes);
    }
    if (pylon::readTokenFacts(ctx_.api, ctx_.token) == pylon::DefaultPinOutcome::Refused) {
        ctx_.boxes.show(this, ctx_.texts.text(kSection, "PYLON_VERIFYPIN_ERR"),
                        pylon::BoxIcon::Question);
    }
    adaptPages();
}

void CPylonView::adaptPages() {
    if (!sheet_) {
        return;  // built for the token chosen then
    }
    const CurrentToken& token = ctx_.token;
    std::vector<CSheetPage*> pages;
    for (const pylon::SheetPage page : pylon::pagesFor(token.DeviceCount, token.AppFlags)) {
        switch (page) {
            case pylon::SheetPage::DeviceInfo:
                pages.push_back(deviceInfo_);
                break;
            case pylon::SheetPage::Pin:
                pages.push_back(pinPage_);
                break;
            case pylon::SheetPage::Cert:
                pages.push_back(certPage_);
                break;
            case pylon::SheetPage::Web:
                pages.push_back(webPage_);
                break;
        }
    }
    sheet_->showPages(pages);
    const int active = pylon::pageToActivate(token.DeviceCount, token.AppFlags,
                                             token.ActivePageIndex, sheet_->count());
    if (active >= 0) {
        const QSignalBlocker quiet(sheet_);
        sheet_->setCurrentIndex(active);
    }
    // Whether or not the page changed, it reloads for the new token.
    if (CSheetPage* page = sheet_->activePage()) {
        page->OnSetActive();
    }
}

void CPylonView::SelectPinPage() {
    if (sheet_ && sheet_->indexOf(pinPage_) >= 0) {
        sheet_->setCurrentWidget(pinPage_);
    }
}

void CPylonView::OnDeviceChosen() {
    SelectDevice();
}

void CPylonView::OnRefreshAll() {
    Refresh();
    QStringList readers;
    for (int i = 0; i < devices_->count(); ++i) {
        readers << pylon::fitToBuffer(devices_->itemText(i), CurrentToken::kReaderNameBytes);
    }
    if (refreshAllWork_) {
        refreshAllWork_(readers);
        return;
    }
    ctx_.api.CSPUnAllIECert();
    for (const QString& reader : readers) {
        if (arrival_) {
            arrival_(reader);
        }
    }
}
