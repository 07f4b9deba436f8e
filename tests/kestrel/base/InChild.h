#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>

namespace kestrel::test {

struct ChildRun {
    bool finished = false; // false: still running at the deadline, so killed
    int exitCode = -1;
    QByteArray output; // what the body returned
};

// Runs body in a forked child process and waits for it at most timeout: a child still running
// then is killed, so that a hang fails the test instead of stopping CI. When the tests run as
// root the child first becomes the user nobody, for whom file permissions count as for any
// user; what it is to use must be open to that user (see OpenFolder).
ChildRun RunInChild(const std::function<QByteArray()>& body,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Root is not held by file permissions: tests of what they refuse have nothing to see.
bool RunningAsRoot();

// Lets every user create files in folder, so that the child of RunInChild can work there.
bool OpenFolder(const QString& folder);

// Gives the owner back every permission below folder, so that a tree a child made read-only
// can be removed.
void ReopenTree(const QString& folder);

} // namespace kestrel::test
