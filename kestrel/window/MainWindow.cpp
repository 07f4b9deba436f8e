/*
 * Builds the window's controls from a table and finds them again by name and index. BuildControls
 * fills m_controls, which owns them, and m_order, which Find scans; before that, every lookup
 * throws.
 */
#include "MainWindow.h"

#include "base/ZoomLevels.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace kestrel {

MainWindow::~MainWindow() = default;

CheckBox& MainWindow::Check1(int zoom) const {
    if (!IsOfferedZoom(zoom))
        throw std::out_of_range("Check1: no zoom box " + std::to_string(zoom));
    return Get<CheckBox>("Check1", zoom);
}

Control& MainWindow::Find(const char* name, int index) const {
    for (Control* c : m_order)
        if (c->Spec().index == index && std::strcmp(c->Spec().name, name) == 0)
            return *c;
    throw std::logic_error(std::string("no such control: ") + name);
}

void MainWindow::WrongKind(const char* name) {
    throw std::logic_error(std::string("control of the wrong kind: ") + name);
}

void MainWindow::BuildControls(const ControlFactory& make) {
    for (const ControlSpec& spec : FrmDownloadControls()) {
        Control* container = nullptr;
        if (spec.container != nullptr) {
            // Only controls built so far are searched, so a container's row must come before its
            // children's.
            for (Control* c : m_order)
                if (std::strcmp(c->Spec().name, spec.container) == 0)
                    container = c;
            if (container == nullptr)
                throw std::logic_error(std::string("container defined after its child: ") +
                                       spec.name);
        }
        m_controls.push_back(make(spec, container));
        // The raw pointer survives growth of m_controls: the unique_ptr moves, the control stays
        // put.
        m_order.push_back(m_controls.back().get());
    }
}

} // namespace kestrel
