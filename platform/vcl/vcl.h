// The class library: application object, forms and controls, string lists,
// exceptions, message boxes, date-time text, file paths and program start.
#pragma once

#include "vcl_core.h"
#include "vcl_forms.h"
#include "vcl_controls.h"
