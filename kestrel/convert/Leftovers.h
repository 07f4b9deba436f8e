#pragma once

#include <QByteArray>
#include <QString>

namespace kestrel {

// A cheap first look at a file name, before base/AtomicFile.h's IsTemporaryFileName decides:
// false for every name that cannot be a temporary file of kestrel or marlconv.
bool MayBeTemporaryName(const QByteArray& name);

// Tidies a folder of the converted tree after a run that was killed: the temporary files of
// kestrel and marlconv whose process has ended go (base/AtomicFile.h), and a Marlin bitmap
// that an earlier release set aside as "<row>.mrl.alt" while converting is given back where its
// "<row>.mrl" is missing, else removed. A folder that does not exist is left alone.
void TidyConvertedFolder(const QString& folder);

} // namespace kestrel
