#pragma once

#include "servedbusobject.h"
#include "sessionbus.h"

#include <QString>
// What a desktop with a screen reader running offers applications: an
// accessibility bus of its own, and on the session bus org.a11y.Bus telling
// its address with org.a11y.Status saying a screen reader is on, so Qt's
// AT-SPI bridge joins that bus as it would on GNOME or Plasma. It answers on
// a thread of its own (Qt asks synchronously at start).
class AccessibilityBus {
public:
    explicit AccessibilityBus(const QString& sessionBusAddress);
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    bool isUp() const { return why_.isEmpty(); }
    const QString& why() const { return why_; }
    // The accessibility bus, for AccessibilityClient.
    const QString& address() const { return bus_.address(); }

private:
    SessionBus bus_;
    ServedBusObject served_;  // on the session bus
    QString why_;
};
