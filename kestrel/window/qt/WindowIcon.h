#pragma once

#include <QIcon>
#include <QString>

namespace kestrel {

// The sizes of kestrel's icon that the window carries, rendered at build time from the icon's
// one source, packaging/kestrel.svg, as the desktop's sizes are.
inline constexpr int kWindowIconSizes[] = {16, 24, 32, 48, 64};

// The window icon's picture of one of those sizes, a resource of the program.
QString WindowIconFile(int size);

// The window icon, in the sizes that title bars and task bars use, each read when it is first
// needed.
QIcon KestrelIcon();

} // namespace kestrel
