// The windowed hosts' presenter against a plain turn-and-scale of the whole frame: every window pixel
// after every frame, and every pixel that changed lying inside a rectangle the presenter reports.
#include "presenter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

namespace {

// A window of the given size whose rows are longer than its width, as a real surface's may be.
struct Window {
    // Three spare words end each row, so code that steps by width instead of pitch lands on wrong
    // pixels. The 0x5a5a5a fill is neither black nor a colour a test draws on purpose, so an
    // unpainted pixel stands out. pitch must stay declared before pixels, whose size is computed
    // from it.
    Window(int w, int h) : width(w), height(h), pitch(w + 3), pixels(static_cast<size_t>(pitch) * h, 0x5a5a5a)
    {}
    // The surface points into pixels, so the vector must not be resized while one is in use.
    view::Surface surface() { return view::Surface{pixels.data(), width, height, pitch}; }
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * pitch + x]; }
    int width, height, pitch;
    std::vector<uint32_t> pixels;
};

// What the window must show: each window pixel on the picture is the device pixel it scales up,
// the rest black. Turned, the picture's column px is device row px and its row py counts device
// columns from the right.
uint32_t expectedPixel(const std::vector<uint32_t>& frame, int w, const view::Layout& l, bool turned, int wx,
                       int wy)
{
    // The bounds are tested before the division below, which rounds towards zero: at scale 2, rx =
    // -1 would become column 0 and a black border pixel would be taken for part of the picture.
    int rx = wx - l.x, ry = wy - l.y;
    if (rx < 0 || ry < 0 || rx >= l.width || ry >= l.height)
        return 0;
    // For a 5 x 7 frame turned at scale 2, rx = 4 and ry = 1 give px = 2 and py = 0, hence frame[2
    // * 5 + 4], the rightmost pixel of device row 2.
    int px = rx / l.scale, py = ry / l.scale;
    return turned ? frame[static_cast<size_t>(px) * w + (w - 1 - py)]
                  : frame[static_cast<size_t>(py) * w + px];
}

// The device size is that of the frame before turning; SetUp swaps the sides for 90 before it
// applies the scale and the extra.
struct Case {
    int deviceWidth, deviceHeight, rotation, scale;
    int extraWidth, extraHeight; // beyond the picture at that scale; negative crops it
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Case. Without it a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.deviceWidth << "x" << c.deviceHeight << " turned " << c.rotation << " at " << c.scale
         << "x, window " << c.extraWidth << "," << c.extraHeight << " beyond";
}

// The extra must leave the layout at the scale given, which SetUp asserts. In {9, 1, 90, 1, 5, 5}
// the window is 6 x 14: its width would hold the 1-wide picture six times, but its height holds
// the 9 rows only once.
const Case cases[] = {
    {5, 7, 90, 1, 0, 0},   {5, 7, 90, 2, 3, 1},  {5, 7, 0, 3, 1, 4},     {7, 5, 90, 4, 2, 2},
    {1, 1, 90, 3, 0, 1},   {1, 9, 0, 2, 1, 0},   {9, 1, 90, 1, 5, 5},    {13, 11, 0, 4, 3, 3},
    {12, 16, 90, 2, 1, 1}, {12, 16, 0, 1, 0, 0}, {6, 10, 90, 1, -3, -2}, {6, 10, 0, 1, -1, -4},
    {24, 32, 90, 3, 7, 0}, {3, 4, 90, 2, 1, 3},
};

// GoogleTest builds a new object for each test and case, so shown starts fresh and the first
// present() in each test is a first frame. Tests change frame, call present() and then compare the
// window with it.
class Presenting : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        const Case& c = GetParam();
        turned = c.rotation == 90;
        int pictureWidth = turned ? c.deviceHeight : c.deviceWidth;
        int pictureHeight = turned ? c.deviceWidth : c.deviceHeight;
        // 5 x 7 turned at scale 2 with 3, 1 extra makes a picture of 14 x 10 in a window of 17 x
        // 11.
        window = std::make_unique<Window>(pictureWidth * c.scale + c.extraWidth,
                                          pictureHeight * c.scale + c.extraHeight);
        layout =
            view::pictureLayout(window->width, window->height, c.deviceWidth, c.deviceHeight, c.rotation);
        // A window too small for the picture is expected to crop it at scale 1, not shrink it. A
        // failed assert here keeps the test body from running.
        ASSERT_EQ(layout.scale, c.extraWidth < 0 || c.extraHeight < 0 ? 1 : c.scale);
        frame.assign(static_cast<size_t>(c.deviceWidth) * c.deviceHeight, 0);
    }

    // The same shown goes into every call; it carries what the presenter knows of the last frame
    // to the next one.
    const std::vector<view::Rect>& present()
    {
        const Case& c = GetParam();
        return view::present(frame.data(), c.deviceWidth, c.deviceHeight, layout, c.rotation,
                             window->surface(), shown);
    }

    // Covers the black borders as well as the picture. The assert stops at the first wrong pixel
    // but returns only from this method, so the calling test carries on.
    void expectWindowShowsFrame(const char* when)
    {
        const int w = GetParam().deviceWidth;
        for (int y = 0; y < window->height; ++y) {
            for (int x = 0; x < window->width; ++x)
                ASSERT_EQ(window->at(x, y), expectedPixel(frame, w, layout, turned, x, y))
                    << when << ": window pixel " << x << "," << y;
        }
    }

    bool turned = false;
    // A pointer, because the size is known only in SetUp and Window has no default constructor.
    std::unique_ptr<Window> window;
    view::Layout layout;
    view::Shown shown;
    std::vector<uint32_t> frame;
};

TEST_P(Presenting, TheFirstFrameFillsTheWindowWithTheTurnedScaledPicture)
{
    // The multiplier gives neighbours very different colours (i = 1 is 0xff9e3779, i = 2 is
    // 0xff3c6ef3), so a mirrored or shifted row can't pass unnoticed.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = 0xff000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    const auto& rects = present();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].w, window->width);
    EXPECT_EQ(rects[0].h, window->height);
    expectWindowShowsFrame("first frame");
}

TEST_P(Presenting, LaterFramesRedrawExactlyWhatChangedInsideTheReportedRectangles)
{
    const Case& c = GetParam();
    // The seed comes from the case's own numbers, so a failure comes back on the next run.
    std::mt19937 random(c.deviceWidth * 1000 + c.deviceHeight * 10 + c.scale);
    present();
    for (int step = 0; step < 60; ++step) {
        // Single pixels (in every row, odd ones included), a filled block, or nothing at all.
        switch (step % 3) {
        // Draws one to four pixels: step 0 gives one, step 3 four, step 6 three.
        case 0:
            for (int n = 0; n < 1 + step % 4; ++n)
                frame[random() % frame.size()] = 0xff000000u | random();
            break;
        case 1: {
            // The far corner is drawn from what remains to the right of and below the near one, so
            // the block stays inside the frame. The divisor is never zero: x0 = 4 in a width of 5
            // leaves 1, and x1 = 4.
            int x0 = random() % c.deviceWidth, y0 = random() % c.deviceHeight;
            int x1 = x0 + random() % (c.deviceWidth - x0), y1 = y0 + random() % (c.deviceHeight - y0);
            uint32_t v = 0xff000000u | random();
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    frame[static_cast<size_t>(y) * c.deviceWidth + x] = v;
            break;
        }
        default:
            break;
        }
        // Copied before presenting, since the check below finds changes by comparing the window
        // with itself, not with the frame.
        std::vector<uint32_t> before = window->pixels;
        const auto& rects = present();
        if (step % 3 == 2) {
            EXPECT_TRUE(rects.empty()) << "an unchanged frame sends nothing";
        }
        expectWindowShowsFrame("a later frame");
        for (int y = 0; y < window->height; ++y) {
            for (int x = 0; x < window->width; ++x) {
                size_t i = static_cast<size_t>(y) * window->pitch + x;
                // The check runs one way: a changed pixel must be inside a rectangle, but a
                // rectangle may also take in pixels that kept their value.
                if (before[i] == window->pixels[i])
                    continue;
                bool covered = false;
                // Right and bottom edges are exclusive: x = 2 with w = 3 covers columns 2 to 4.
                for (const view::Rect& r : rects)
                    covered = covered || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
                ASSERT_TRUE(covered) << "window pixel " << x << "," << y
                                     << " changed outside every rectangle";
            }
        }
    }
}

TEST_P(Presenting, AWindowWhosePixelsAreLostGetsTheWholePictureAgain)
{
    frame.assign(frame.size(), 0xff102030u);
    present();
    std::fill(window->pixels.begin(), window->pixels.end(), 0x777777u);
    // The frame is the same as in the first call, and an unchanged frame sends nothing, so
    // clearing this flag is what brings the picture back.
    shown.valid = false;
    const auto& rects = present();
    ASSERT_EQ(rects.size(), 1u);
    expectWindowShowsFrame("after the window lost its pixels");
}

// Runs each of the three TEST_P bodies on all 14 cases, 42 tests in all.
INSTANTIATE_TEST_SUITE_P(BothTurnsScalesAndOddSizes, Presenting, testing::ValuesIn(cases));

TEST(PresentingNothing, AMissingFrameLeavesTheWindowBlackAndForgetsWhatWasShown)
{
    Window window(9, 6);
    view::Shown shown;
    std::vector<uint32_t> frame(4 * 3, 0xffffffffu);
    view::Layout layout = view::pictureLayout(9, 6, 4, 3, 90);
    // Paints white first, so the black found below must come from the second call.
    view::present(frame.data(), 4, 3, layout, 90, window.surface(), shown);
    const auto& rects = view::present(nullptr, 0, 0, layout, 90, window.surface(), shown);
    ASSERT_EQ(rects.size(), 1u);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_EQ(window.at(x, y), 0u);
    // With the flag down, the next real frame is drawn whole instead of being compared with one no
    // longer on the window.
    EXPECT_FALSE(shown.valid);
}

// The paused frame against a plain reference: dimming per channel, and the label's pixels
// blended over the dimmed frame where its top-left corner lies centred, cut at the frame's edges.
uint32_t referencePaused(const std::vector<uint32_t>& frame, int w, int h, const std::vector<uint32_t>& label,
                         int lw, int lh, int x, int y)
{
    const uint32_t f = frame[static_cast<size_t>(y) * w + x];
    // The division is done in integers and rounds down before the value becomes a double: 255 * 3
    // / 8 is 95.
    double under[3];
    for (int c = 0; c < 3; ++c)
        under[c] = static_cast<double>((f >> (16 - 8 * c) & 0xff) * 3 / 8);
    // A label larger than the frame gives a negative offset that rounds towards zero: 4 - 9 halves
    // to -2, so frame column 0 shows label column 2.
    const int lx = x - (w - lw) / 2, ly = y - (h - lh) / 2;
    uint32_t result = 0xff000000u;
    // Off the label, l is 0, whose zero alpha leaves the dimmed frame as it is.
    const uint32_t l =
        lx >= 0 && ly >= 0 && lx < lw && ly < lh ? label[static_cast<size_t>(ly) * lw + lx] : 0;
    const double a = (l >> 24) / 255.0;
    for (int c = 0; c < 3; ++c) {
        // The label's colour isn't premultiplied, so it is weighted by its alpha here. White at
        // alpha 128 over a dimmed 95 gives 128 + 47.3, rounded to 175.
        const double v = (l >> (16 - 8 * c) & 0xff) * a + under[c] * (1 - a);
        result |= static_cast<uint32_t>(v + 0.5) << (16 - 8 * c);
    }
    return result;
}

TEST(PausedFrame, IsTheFrameDimmedWithTheLabelCentredOverIt)
{
    // The sizes include a label as large as the frame, one larger both ways (9 x 9 on 4 x 4), one
    // only taller (1 x 7 on 5 x 3), and odd differences where centring has to round.
    const struct {
        int w, h, lw, lh;
    } cases[] = {
        {240, 320, 9, 41}, {240, 320, 240, 320}, {7, 5, 3, 2}, {8, 6, 3, 3},
        {4, 4, 9, 9},      {5, 3, 1, 7},         {1, 1, 1, 1}, {320, 240, 41, 9},
    };
    std::mt19937 random(7);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " under " << c.lw << "x" << c.lh);
        std::vector<uint32_t> frame(static_cast<size_t>(c.w) * c.h), label(static_cast<size_t>(c.lw) * c.lh);
        for (uint32_t& p : frame)
            p = random() | 0xff000000u;
        // Clear, opaque and partly clear label pixels, as a drawn word leaves them.
        const uint32_t alphas[] = {0, 0, 255, 1, 128, 254};
        // Clear pixels keep a random colour, so blending that lets colour through at alpha 0 is
        // caught.
        for (uint32_t& p : label)
            p = (random() & 0xffffffu) | alphas[random() % 6] << 24;
        std::vector<uint32_t> out;
        view::overlaidFrame(frame.data(), c.w, c.h, label.data(), c.lw, c.lh, out);
        ASSERT_EQ(out.size(), frame.size());
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(out[static_cast<size_t>(y) * c.w + x],
                          referencePaused(frame, c.w, c.h, label, c.lw, c.lh, x, y))
                    << "at " << x << ", " << y;
    }
}

TEST(PausedFrame, DimsEachChannelToThreeEighthsWithoutALabelAndMakesNothingOfNoFrame)
{
    // Each channel rounds down by itself: 1, 2 and 3 become 0, 0 and 1. The frame's own alpha is
    // ignored and the result is opaque, as 0x00ffffff shows.
    const struct {
        uint32_t pixel, dimmed;
    } cases[] = {
        {0xffffffffu, 0xff5f5f5fu}, {0xff000000u, 0xff000000u}, {0x00ffffffu, 0xff5f5f5fu},
        {0xff080808u, 0xff030303u}, {0xff010203u, 0xff000001u}, {0xffff0000u, 0xff5f0000u},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> out;
        view::overlaidFrame(&c.pixel, 1, 1, nullptr, 0, 0, out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], c.dimmed) << std::hex << c.pixel;
        EXPECT_EQ(view::dimmed(c.pixel), c.dimmed) << std::hex << c.pixel;
    }
    // Old contents in the output must be cleared when there is no frame.
    std::vector<uint32_t> out(5, 1);
    view::overlaidFrame(nullptr, 4, 4, nullptr, 0, 0, out);
    EXPECT_TRUE(out.empty());
    const uint32_t one = 0xffffffffu;
    // Both pointers are good here; the zero width alone makes it no frame.
    view::overlaidFrame(&one, 0, 1, &one, 1, 1, out);
    EXPECT_TRUE(out.empty());
}

} // namespace
