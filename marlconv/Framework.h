#pragma once

namespace marlconv {

// Prepares what error reporting needs (the message ring and its lock). Returns false when the
// start-up failed; nothing that throws CErr may run before it succeeded. The message table is
// built into the program, so the program path is not needed to read it.
bool StartFramework(const char* programPath);
// Releases what StartFramework created; the ring's slots stay valid until the process ends.
void StopFramework();

} // namespace marlconv
