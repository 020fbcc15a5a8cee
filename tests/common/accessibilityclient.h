#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What a screen reader sees of an application over the accessibility bus
// (AT-SPI): its tree of accessible objects, their names and roles, and the
// actions it can take on them (pressing a button, focusing a field). No
// registry is needed: the client asks the application's root object directly.
class AccessibilityClient {
public:
    struct Node {
        QString service;
        QString path;
    };

    explicit AccessibilityClient(const QString& busAddress);
    ~AccessibilityClient();
    AccessibilityClient(const AccessibilityClient&) = delete;
    AccessibilityClient& operator=(const AccessibilityClient&) = delete;

    bool isConnected() const;
    const QString& why() const { return why_; }

    // Waits (bounded) for an application other than this client to answer
    // on the bus; its root object.
    std::optional<Node> waitForApplication(int timeoutMs);

    QString name(const Node& node) const;
    QString roleName(const Node& node) const;  // "push button", "page tab", ...
    QList<Node> children(const Node& node) const;
    // Showing on screen (AT-SPI's "showing" state).
    bool isShowing(const Node& node) const;
    // How many characters a text shows (-1: not a text).
    int characterCount(const Node& node) const;

    // Depth first below from: the first showing node with this name and one
    // of these roles.
    std::optional<Node> find(const Node& from, const QStringList& roles, const QString& name) const;
    // Waits (bounded) for such a node.
    std::optional<Node> waitFor(const Node& from, const QStringList& roles, const QString& name,
                                int timeoutMs) const;

    // Runs the node's action of that name ("Press", "SetFocus", ...).
    bool doAction(const Node& node, const QString& action);

private:
    QString connectionName_;
    mutable QString why_;
};
