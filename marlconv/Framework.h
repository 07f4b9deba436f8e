#pragma once

namespace marlconv {

// Prepares what error reporting needs (the message ring and its lock). Returns false when the
// start-up failed; nothing that throws CErr may run before it succeeded.
bool StartFramework(const char* programPath);
// Releases what StartFramework created; the ring's slots stay valid until the process ends.
void StopFramework();

// The program path given to StartFramework (empty before it).
const char* ProgramPath();

} // namespace marlconv
