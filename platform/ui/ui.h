// The user-interface layer: windows, dialogs, controls, drawing and resources.
#pragma once

#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_types.h"
#include "platform/ui/window.h"
