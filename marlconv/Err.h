#pragma once

namespace marlconv {

// The converter's one exception. It carries only a pointer to its text, which lives in a
// message-ring slot, so it can be thrown by value and copied freely.
class CErr {
public:
    // Formats message `number` of the table with printf-style arguments (two ring slots).
    static CErr Message(unsigned number, ...);
    // Copies a literal text into the next ring slot.
    static CErr Literal(const char* text);

    const char* Text() const { return text_; }

private:
    explicit CErr(const char* text) : text_(text) {}
    const char* text_;
};

// Throws "bitmap error.", the converter's text for a source it cannot use.
[[noreturn]] void ThrowBitmapError();

} // namespace marlconv
