/*
 * Edits a list of web addresses and an open-on-insertion flag that are kept in the file at the URL
 * set path. UrlListEditor holds the data. The page mirrors its entries in a single-selection list,
 * and each button calls one editor method and then changes the list to match the result. The texts
 * are applied and the file is loaded on the first OnSetActive, not in the constructor. Save writes
 * the editor's state back to the same path and reports success or failure.
 */
#include "cwebsetpage.h"

#include "browser/urlset.h"
#include "platform/controltext.h"
#include "support/logging.h"
#include "support/textsource.h"
#include "view/appcontext.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr const char* kSection = "WebSetPage";

// Creates a control of any widget type under the given parent and sets its object name.
template <typename Control>
Control* named(const char* name, QWidget* parent) {
    auto* control = new Control(parent);
    control->setObjectName(QLatin1String(name));
    return control;
}

}  // namespace

CWebSetPage::CWebSetPage(AppContext& context, QWidget* parent)
    : CSheetPage(parent), ctx_(context), urlSetPath_(pylon::UrlSetPath()) {
    setObjectName(QStringLiteral("webSetPage"));
    group_ = named<QGroupBox>("addressGroupBox", this);
    address_ = named<QLineEdit>("addressLineEdit", group_);
    add_ = named<QPushButton>("addButton", group_);
    list_ = named<QListWidget>("addressListWidget", group_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    delete_ = named<QPushButton>("deleteButton", group_);
    openOnInsertion_ = named<QCheckBox>("openOnInsertionCheckBox", group_);
    save_ = named<QPushButton>("saveButton", this);
    save_->setDefault(true);
    note_ = named<QLabel>("noteLabel", this);
    note_->setWordWrap(true);
    hide_ = named<QPushButton>("hideButton", this);

    auto* entry = new QHBoxLayout;
    entry->addWidget(address_, 1);
    entry->addWidget(add_);
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(list_, 1);
    listRow->addWidget(delete_, 0, Qt::AlignTop);
    auto* groupLayout = new QVBoxLayout(group_);
    groupLayout->addLayout(entry);
    groupLayout->addLayout(listRow);
    groupLayout->addWidget(openOnInsertion_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(save_);
    buttons->addStretch(1);
    buttons->addWidget(hide_);
    auto* page = new QVBoxLayout(this);
    page->addWidget(group_, 1);
    page->addWidget(note_);
    page->addLayout(buttons);

    connect(add_, &QPushButton::clicked, this, &CWebSetPage::OnAdd);
    connect(delete_, &QPushButton::clicked, this, &CWebSetPage::OnDelete);
    connect(openOnInsertion_, &QCheckBox::clicked, this, &CWebSetPage::OnUrlCheck);
    connect(save_, &QPushButton::clicked, this, &CWebSetPage::OnSave);
    connect(hide_, &QPushButton::clicked, this, &CWebSetPage::OnOK);
}

void CWebSetPage::OnSetActive() {
    ctx_.keyboard.close();
    // Leaves ActivePageIndex alone: a new selection never opens on this page.
    if (!initialised_) {
        initialised_ = true;
        pylon::applyTexts(ctx_.texts, kSection,
                          {{group_, "IDC_STATIC_GRP_SET"},
                           {add_, "IDC_ADD_BTN"},
                           {delete_, "IDC_DELURL_BTN"},
                           {openOnInsertion_, "IDC_URL_CHECK"},
                           {save_, "IDC_SET_BTN"},
                           {hide_, "IDOK"},
                           {note_, "IDC_STATIC_NOTE"},
                           {hide_, "IDS_HIDE"}},
                          pylon::kLongLabelBytes);
        // Screen readers name the entry field and the list by their group's caption.
        address_->setAccessibleName(group_->title());
        list_->setAccessibleName(group_->title());
        // The file is read once; after that the editor is the only copy of the list until it is
        // saved.
        editor_.load(urlSetPath_);
        showEntries();
    }
    // The check box is set from the editor on every activation, not from its own last state.
    openOnInsertion_->setChecked(editor_.openOnInsertion() != 0);
}

void CWebSetPage::showEntries() {
    list_->clear();
    list_->addItems(editor_.entries());
}

void CWebSetPage::OnAdd() {
    // add returns the row where the editor placed the address, or a negative code when it refuses.
    // kLineBreak is tested first so that it gets its own message.
    const int row = editor_.add(address_->text());
    if (row == UrlListEditor::kLineBreak) {
        qCWarning(pylon::lcPages) << "web settings: an address holding a line break was refused";
        ctx_.boxes.show(this, ctx_.texts.text(kSection, "WEBSET_URL_LINEBREAK"),
                        pylon::BoxIcon::Warning);
        return;
    }
    if (row < 0) {
        ctx_.boxes.show(this, ctx_.texts.text(kSection, "WEBSET_URL_NULL"), pylon::BoxIcon::None);
        return;
    }
    // The list shows the editor's stored text at the returned row, not the typed text, so the two
    // stay in step.
    list_->insertItem(row, editor_.entries().at(row));
    // The entry field is cleared only after a successful add, so refused text stays for the user
    // to correct.
    address_->clear();
}

void CWebSetPage::OnDelete() {
    const int row = list_->currentRow();
    // Nothing happens when no row is selected (currentRow is then -1) or when the editor refuses
    // the removal, so the list and the editor never diverge.
    if (list_->selectedItems().isEmpty() || !editor_.remove(row)) {
        return;
    }
    // takeItem gives up ownership of the item; the unique_ptr deletes it when the scope ends.
    std::unique_ptr<QListWidgetItem> removed(list_->takeItem(row));
}

void CWebSetPage::OnUrlCheck() {
    // A click toggles the editor's flag, and the box then shows the editor's value rather than the
    // state the click left it in.
    editor_.toggleOpenOnInsertion();
    openOnInsertion_->setChecked(editor_.openOnInsertion() != 0);
}

void CWebSetPage::OnSave() {
    // A failed write must not pass for a saved list; the list box keeps the
    // user's entries so the save can be tried again.
    if (editor_.save(urlSetPath_)) {
        // Success and failure each show their own message, and the list is left as it is either
        // way.
        ctx_.boxes.show(this, ctx_.texts.text(kSection, "SET_SUCCESS"), pylon::BoxIcon::None);
    } else {
        ctx_.boxes.show(this, ctx_.texts.text(kSection, "IDS_SET_FAILED"), pylon::BoxIcon::Warning);
    }
}

void CWebSetPage::OnOK() {
    // Hides the whole window, the same action as the device page's hide button.
    hideWindow();
}
