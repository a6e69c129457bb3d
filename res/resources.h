// The program's resource module: string table, dialog templates, skin bitmaps and icon, all
// compiled into the program. Register it with platform::ui::SetResourceModule at start.
#pragma once

#include <span>

#include "platform/ui/resources.h"

namespace res {

const platform::ui::ResourceModule& Module();

// The parts of the module.
std::span<const platform::ui::StringResource> Strings();
std::span<const platform::ui::DialogTemplate> Dialogs();
std::span<const platform::ui::BinaryResource> Bitmaps();  // generated at build time
std::span<const platform::ui::BinaryResource> Icons();    // generated at build time

}  // namespace res
