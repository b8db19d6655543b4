#pragma once
// The card code's names for the shared page types of core/PrintPage.h.
#include "core/PrintPage.h"

namespace nubrix {

using QslPage = PrintPage;
using QslPrinterPage = PrinterPage;
using QslImagePage = ImagePage;

} // namespace nubrix
