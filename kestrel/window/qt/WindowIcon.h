#pragma once

#include <QIcon>
#include <QImage>

namespace kestrel {

// kestrel's icon: a map tile with a kestrel over it, drawn at size x size pixels.
QImage DrawKestrelIcon(int size);

// The window icon, in the sizes that title bars and task bars use, each drawn when it is first
// needed.
QIcon KestrelIcon();

} // namespace kestrel
