#pragma once
// The program's two image lists: imList (24 x 24, 20 pictures: toolbar and
// actions) and imListSmall (16 x 16, 24 pictures: tabs, menus, buttons,
// status lines, tree nodes). The indexes are fixed; see images.cpp.

#include "platform/ui/image_list.h"

namespace pelmar
{

ImageList makeLargeImages();
ImageList makeSmallImages();

} // namespace pelmar
