// The program's icon: a 32 x 32 picture in the 16 palette colours, drawn in
// code so there is no binary file to keep.
#pragma once

#include <QColor>
#include <QImage>

namespace framerun::gui {

inline constexpr int kIconSize = 32;

// The palette colour of index 0..15 as a Qt colour.
QColor PaletteColour(int index);

// A strip of film: black edges with white sprocket holes, and between them
// the 16 palette colours as vertical runs, 2 pixels wide each.
QImage DrawIcon();

}  // namespace framerun::gui
