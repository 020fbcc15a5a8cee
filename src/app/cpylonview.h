#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <mutex>

#include "token/tokenapi.h"

struct AppContext;
class CChangePINPage;
class CCertManagePage;
class CDeviceInfoPage;
class CQLCSPSheet;
class CWebSetPage;
class QComboBox;
class QGroupBox;
class QPushButton;
class QVBoxLayout;

// The form view: the drop-down list of inserted tokens and the management
// sheet for the chosen one.
class CPylonView : public QWidget {
    Q_OBJECT
public:
    using ArrivalHandler = std::function<int(const QString& reader)>;
    using ReaderSource = std::function<QStringList()>;
    using RefreshAllWork = std::function<void(const QStringList& readers)>;

    explicit CPylonView(AppContext& context, QWidget* parent = nullptr);
    ~CPylonView() override;

    // When the sheet is built: at once (a view on its own), or when the
    // window first shows, so that a tool starting hidden in the tray builds
    // no pages, measures no text and loads no fonts until it is opened.
    enum class SheetBuild { Now, WhenShown };
    void OnInitialUpdate(SheetBuild build = SheetBuild::Now);
    // Builds the sheet and its pages for the chosen token, fits the window
    // round them and centres it; nothing once built.
    void ensureSheet();
    // Fills the drop-down list; PY_OK or the code that stopped the listing.
    // Past the tenth token the ten listed are counted all the same.
    PYRESULT ListDevices();
    // Re-lists and re-selects, keeping the chosen token when it is still there.
    void Refresh();
    // Reads the chosen token and adapts the sheet to it.
    void SelectDevice();
    // A token inserted while the tool runs is chosen by name (ReaderName):
    // from then on no listing falls back to the first entry.
    void endFirstChoice() { firstChoicePending_ = false; }
    // Shows the PIN page when the chosen token has one.
    void SelectPinPage();
    // The refresh button's command: refresh, withdraw every registered
    // certificate, then re-run the arrival work for each listed token.
    void OnRefreshAll();

    // Without refresh-all work set, the refresh button withdraws and re-runs
    // this arrival work per listed token itself, on the GUI thread (a view on
    // its own, as in tests). Without either it only refreshes and withdraws.
    void setArrivalHandler(ArrivalHandler handler) { arrival_ = std::move(handler); }
    // Takes over the refresh button's work after the view's own refresh (the
    // withdrawal and the arrival work per listed token), given the listed
    // readers in order; the frame runs it off the GUI thread.
    void setRefreshAllWork(RefreshAllWork work) { refreshAllWork_ = std::move(work); }
    // The frame's reader list; without one the view lists the readers itself.
    void setReaderSource(ReaderSource source) { readers_ = std::move(source); }

    // Null until the sheet is built.
    CQLCSPSheet* sheet() const { return sheet_; }
    CDeviceInfoPage* deviceInfoPage() const { return deviceInfo_; }

private:
    // The sheet and its pages, the texts fitted to it, the frame round it.
    void buildSheet();
    void createSheet();
    void fitTexts();
    void fitFrame();
    void OnDeviceChosen();
    void adaptPages();
    void showRetryBox();

    AppContext& ctx_;
    std::recursive_mutex refreshLock_;
    ArrivalHandler arrival_;
    RefreshAllWork refreshAllWork_;
    ReaderSource readers_;
    bool retryBoxOpen_ = false;
    // Until a listing has shown tokens, the first one listed is chosen: the
    // tokens present at start are chosen as the first show would choose them,
    // however their work and the first listing interleave.
    bool firstChoicePending_ = true;
    QGroupBox* group_ = nullptr;
    QComboBox* devices_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    CQLCSPSheet* sheet_ = nullptr;
    CDeviceInfoPage* deviceInfo_ = nullptr;
    CChangePINPage* pinPage_ = nullptr;
    CCertManagePage* certPage_ = nullptr;
    CWebSetPage* webPage_ = nullptr;
};
