// Widgets of a window found by their object names, so that windows keep their members private.
#pragma once

#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>

namespace lanqi::test {

// The descendant of that name and type; a missing one fails the test, naming it.
template <typename T>
T& Child(const QObject& parent, const char* name) {
  if (T* child = parent.findChild<T*>(QString::fromUtf8(name))) return *child;
  throw std::logic_error(std::string("no widget named ") + name);
}

}  // namespace lanqi::test
