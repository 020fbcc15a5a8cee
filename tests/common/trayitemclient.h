#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// A tray host's side of one StatusNotifierItem and its com.canonical.dbusmenu
// menu: reads the item's properties, the menu's layout, and clicks entries.
// Calls block (bounded); failures leave their reason in why().
class TrayItemClient {
public:
    struct Image {
        int width = 0;
        int height = 0;
        QByteArray argb;
    };
    struct MenuEntry {
        int id = 0;
        QVariantMap properties;
        QList<MenuEntry> children;
    };

    explicit TrayItemClient(const QString& busAddress);
    ~TrayItemClient();
    TrayItemClient(const TrayItemClient&) = delete;
    TrayItemClient& operator=(const TrayItemClient&) = delete;

    bool isConnected() const;
    const QString& why() const { return why_; }

    // Every org.kde.StatusNotifierItem property (empty on failure).
    QVariantMap itemProperties(const QString& service, const QString& path);
    // The menu's whole layout (as a host asks before showing it).
    std::optional<MenuEntry> menuLayout(const QString& service, const QString& menuPath);
    // What a host sends when the user picks an entry.
    bool click(const QString& service, const QString& menuPath, int id);
    // What a host sends on a click at the icon (Plasma: a left click).
    bool activate(const QString& service, const QString& path);
    // Whether anyone owns the name on the bus.
    bool hasOwner(const QString& service);

    // Property decoders (IconPixmap a(iiay), ToolTip (sa(iiay)ss)).
    static QList<Image> images(const QVariant& pixmaps);
    static QString toolTipTitle(const QVariant& toolTip);
    // The entry whose label, without its mnemonic marks, is text.
    static std::optional<MenuEntry> findByLabel(const MenuEntry& root, const QString& text);

private:
    QString name_;
    QString why_;
};
