// Class library: the controls (panel, bitmap button, radio group, list box).
// Included through vcl.h; not to be included on its own.
#pragma once

#include "vcl_forms.h"
