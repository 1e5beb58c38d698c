#include "qcolor.h"

#include <algorithm>

void QColor::setRgb(int r, int g, int b)
{
    // Out-of-range components are pinned rather than wrapped, so a stray 256 stays bright.
    auto clamp = [](int c) { return static_cast<uint32_t>(std::clamp(c, 0, 255)); };
    argb_ = 0xff000000u | clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}
