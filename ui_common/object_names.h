// Names of a window's widgets, by which tests find them while the window keeps them private.
#pragma once

#include <QObject>
#include <initializer_list>
#include <utility>

namespace lanqi {

inline void NameObjects(std::initializer_list<std::pair<QObject*, const char*>> objects) {
  for (const auto& [object, name] : objects) object->setObjectName(name);
}

}  // namespace lanqi
