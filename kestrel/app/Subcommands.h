#pragma once

namespace kestrel {

// The command line: kestrel estimate, download, convert and poi, and the help and version. It
// runs the window's own runs with a console view and jobs filled from the options, opens no
// display (a QCoreApplication), neither reads nor writes Controls.ini, and reads kestrel.ini and
// the data files as the window does. Returns the exit code (RunReport.h).
int RunCommandLine(int argc, char** argv);

} // namespace kestrel
