/*
 * Runs event handlers and counts how deeply they nest, so that an exception passes through the
 * inner calls and is caught and reported at the outermost one.
 */
#include "EventDispatch.h"

#include <exception>

namespace kestrel {

namespace {

struct DepthGuard {
    explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    int& m_depth;
};

} // namespace

void EventDispatch::Raise(const Event& event) {
    if (m_stopped || !event)
        return;
    if (m_depth > 0) {
        DepthGuard guard(m_depth);
        event();
        return;
    }
    QString failure;
    try {
        // The guard lives inside the try, so the depth is back to 0 before ReportFailure runs.
        DepthGuard guard(m_depth);
        event();
        return;
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = QStringLiteral("unbekannte Ausnahme");
    }
    if (ReportFailure)
        ReportFailure(QStringLiteral("Interner Fehler: ") + failure);
}

} // namespace kestrel
