/*
 * Checks that the converter's path is the given folder, one slash and the name marlconv.
 */
#include "QStringPrinting.h"
#include "convert/ConversionRun.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

QString L(const char* text) {
    return QString::fromLatin1(text);
}

TEST(ConverterPath, IsMarlconvInTheApplicationFolder) {
    EXPECT_EQ(ConverterPath(L("/opt/kestrel")), L("/opt/kestrel/marlconv"));
}

} // namespace
} // namespace kestrel
