#pragma once
// The system's fixed-pitch font, one that also draws Japanese: the font the
// program asks for as "FixedSys".
#include <QFont>

namespace nubrix {

QFont SystemFixedFont();

} // namespace nubrix
