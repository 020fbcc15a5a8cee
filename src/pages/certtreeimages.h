#pragma once

#include <QIcon>
#include <QPixmap>

namespace pylon {

// The certificate tree's strip of three 16 x 16 images on magenta, which
// stands for transparent: 0 a container, 1 unused, 2 a certificate.
QPixmap certTreeImageStrip();
// One image of the strip with the magenta taken out.
QIcon certTreeImage(int index);

}  // namespace pylon
