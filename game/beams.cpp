// The nine beams and their table of 100 sample points, computed once per size so that the updates
// and frames only look positions up.
#include "gamewidget.h"

#include <cstdint>

namespace {

// Fixed-point scale of the intermediate values.
constexpr std::int64_t unit = 1000000;
// Below this width the horizon is not above the base line: there is no beam to lay out.
constexpr int minimumWidth = 26;
// The first step toward the horizon is 1.5 % of the beam's height, each later one 0.01 % shorter.
constexpr std::int64_t firstStep = 15000;
constexpr std::int64_t stepShrink = 150;

} // namespace

void GameWidget::calculateBeams()
{
    // Too narrow: the previous geometry stays, rather than a division by a zero or negative height.
    if (screenWidth < minimumWidth)
        return;

    const int spacing = screenHeight / (beamCount - 1);
    const int farSpacing = spacing / 3;
    for (int i = 0; i < beamCount; ++i) {
        beams[i].nearX = screenHeight / 2 + (i - middleBeam) * spacing;
        beams[i].farX = screenHeight / 2 + (i - middleBeam) * farSpacing;
    }

    baseY = screenWidth;
    horizonY = screenWidth / 5 + 20;
    const std::int64_t height = baseY - horizonY;

    // 64 bits throughout: baseY * unit alone leaves 32 bits beyond a width of 2147.
    for (int b = 0; b < beamCount; ++b) {
        const std::int64_t farX = beams[b].farX;
        const std::int64_t slope = (beams[b].nearX - farX) * unit / height;
        std::int64_t position = baseY * unit;
        std::int64_t step = firstStep * height;
        const std::int64_t shrink = step / stepShrink;
        for (int d = 0; d < beamDepths; ++d) {
            const std::int64_t y = (position + unit / 2) / unit;
            const std::int64_t x = (y * slope + farX * unit - horizonY * slope + unit / 2) / unit;
            beamPoints[b][d] = BeamPoint{static_cast<int>(x), static_cast<int>(y)};
            position -= step;
            step -= shrink;
        }
    }
}

int GameWidget::getXCoord(int beam, int depth) const
{
    return depth < beamDepths ? beamPoints[beam][depth].x : -1;
}

int GameWidget::getYCoord(int beam, int depth) const
{
    return depth < beamDepths ? beamPoints[beam][depth].y : -1;
}
