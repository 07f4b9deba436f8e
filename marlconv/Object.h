#pragma once

#include <cstdint>

namespace marlconv {

// Root of the converter's class tree. Its one word is kept for layout only; nothing reads it.
class CObject {
protected:
    std::uint32_t objectWord_ = 0;
};

} // namespace marlconv
