#pragma once

#include <QString>

// Moves the calling process into a network namespace of its own with only
// loopback up, so nothing it or its children start (a browser above all)
// can reach another address. Call first thing in main(), before any thread
// exists: the namespace belongs to the calling thread and what it starts
// later. Needs root (CI runs as root); false with the reason otherwise.
bool enterLoopbackOnlyNetwork(QString* why);
