// Draws the game's 89 images and writes them as PNG files: draw_assets OUTPUT_FOLDER
//
// Every picture is drawn as the player sees it with the device held sideways: x to the right across
// the beams, y downward toward the player. It is then stored turned a quarter turn clockwise, so
// that the picture's top lies along the image's right-hand column; the `_l` twins are turned a half
// turn further. Shapes are signed distance fields sampled 6 by 6 times per pixel, so edges, glows
// and shading come out smooth. The output depends on nothing but this file: the same build always
// writes the same bytes.
#include "pngio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Colours, canvases and layers

struct Colour {
    double r = 0, g = 0, b = 0, a = 0; // straight (not premultiplied), 0..1
};

Colour rgb(int r, int g, int b, double a = 1.0)
{
    return {r / 255.0, g / 255.0, b / 255.0, a};
}

Colour mix(const Colour& p, const Colour& q, double t)
{
    return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t};
}

Colour withAlpha(Colour c, double a)
{
    c.a = a;
    return c;
}

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

double smoothstep(double e0, double e1, double v)
{
    double t = clamp01((v - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// Premultiplied pixels of a picture in the player's view.
struct Canvas {
    int w, h;
    std::vector<Colour> px;
    Canvas(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height) {}
    Colour& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
    const Colour& at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

using Shader = std::function<Colour(double, double)>;

constexpr int samples = 6;

struct Area {
    int x0, y0, x1, y1; // pixels x0..x1-1, y0..y1-1
};

// Composites a shader over the canvas, averaging it over a grid of samples inside every pixel; only
// the pixels of `area` (clipped to the canvas) are touched.
void paint(Canvas& canvas, const Shader& shader, Area area = {-100000, -100000, 100000, 100000})
{
    for (int y = std::max(0, area.y0); y < std::min(canvas.h, area.y1); y++)
        for (int x = std::max(0, area.x0); x < std::min(canvas.w, area.x1); x++) {
            Colour sum;
            for (int j = 0; j < samples; j++)
                for (int i = 0; i < samples; i++) {
                    Colour c = shader(x + (i + 0.5) / samples, y + (j + 0.5) / samples);
                    double a = clamp01(c.a);
                    sum.r += c.r * a;
                    sum.g += c.g * a;
                    sum.b += c.b * a;
                    sum.a += a;
                }
            const double n = samples * samples;
            Colour& d = canvas.at(x, y);
            double a = sum.a / n;
            d.r = sum.r / n + d.r * (1 - a);
            d.g = sum.g / n + d.g * (1 - a);
            d.b = sum.b / n + d.b * (1 - a);
            d.a = a + d.a * (1 - a);
        }
}

// ---------------------------------------------------------------------------------------------
// Shapes: signed distances, negative inside

double length(double x, double y)
{
    return std::sqrt(x * x + y * y);
}

double sdCircle(double x, double y, double cx, double cy, double r)
{
    return length(x - cx, y - cy) - r;
}

double sdEllipse(double x, double y, double cx, double cy, double rx, double ry)
{
    // Scaled circle: exact on the axes, close enough elsewhere for shapes this flat.
    double k = length((x - cx) / rx, (y - cy) / ry);
    return (k - 1) * std::min(rx, ry);
}

double sdBox(double x, double y, double x0, double y0, double x1, double y1, double radius = 0)
{
    double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    double qx = std::abs(x - cx) - ((x1 - x0) / 2 - radius);
    double qy = std::abs(y - cy) - ((y1 - y0) / 2 - radius);
    return length(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

// A bar of the given thickness from (ax, ay) to (bx, by), with square ends.
double sdBar(double x, double y, double ax, double ay, double bx, double by, double thickness)
{
    double dx = bx - ax, dy = by - ay, len = length(dx, dy);
    double ux = dx / len, uy = dy / len;
    double px = x - ax, py = y - ay;
    double along = px * ux + py * uy, across = -px * uy + py * ux;
    double qx = std::abs(along - len / 2) - len / 2, qy = std::abs(across) - thickness / 2;
    return length(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0);
}

double sdSegment(double x, double y, double ax, double ay, double bx, double by)
{
    double dx = bx - ax, dy = by - ay;
    double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return length(x - ax - dx * t, y - ay - dy * t);
}

struct Point {
    double x, y;
};

double sdPolygon(double x, double y, const std::vector<Point>& v)
{
    double d = 1e9;
    bool inside = false;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        d = std::min(d, sdSegment(x, y, v[j].x, v[j].y, v[i].x, v[i].y));
        if ((v[i].y > y) != (v[j].y > y) && x < (v[j].x - v[i].x) * (y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
            inside = !inside;
    }
    return inside ? -d : d;
}

using Field = std::function<double(double, double)>;

// ---------------------------------------------------------------------------------------------
// Lighting: a shape's distance field read as a rounded relief, lit from the upper left

struct Vec3 {
    double x, y, z;
};

Vec3 normalise(Vec3 v)
{
    double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

double dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

const Vec3 light = normalise({-0.55, -0.75, 0.75});
const Vec3 halfway = normalise({light.x, light.y, light.z + 1});

// The surface normal of a relief whose height rises over `bevel` pixels inside the edge.
Vec3 reliefNormal(const Field& field, double x, double y, double bevel)
{
    const double e = 0.25;
    double d = field(x, y);
    double t = clamp01(-d / bevel);
    // A quarter-circle profile: steep at the rim, flat on top.
    double slope = t >= 1 ? 0 : std::min(4.0, (1 - t) / std::sqrt(std::max(1e-6, 1 - (1 - t) * (1 - t))));
    double gx = (field(x + e, y) - field(x - e, y)) / (2 * e);
    double gy = (field(x, y + e) - field(x, y - e)) / (2 * e);
    return normalise({gx * slope, gy * slope, 1});
}

struct Material {
    Colour base;
    double ambient = 0.35;
    double diffuse = 0.8;
    double specular = 0.7;
    double shininess = 24;
};

Colour shade(const Material& m, Vec3 n)
{
    double diff = std::max(0.0, dot(n, light));
    double shine = std::pow(std::max(0.0, dot(n, halfway)), m.shininess) * m.specular;
    double k = m.ambient + m.diffuse * diff;
    return {std::min(1.0, m.base.r * k + shine), std::min(1.0, m.base.g * k + shine),
            std::min(1.0, m.base.b * k + shine), 1};
}

// Polished metal: the shade of a sky above and a dark ground below, mirrored in the surface.
Colour silver(Vec3 n, double brightness = 1)
{
    double up = -n.y; // -1 facing the ground, 1 facing the sky
    Colour sky = rgb(235, 240, 250), horizon = rgb(120, 130, 150), ground = rgb(60, 62, 75);
    Colour c = up > 0 ? mix(horizon, sky, std::pow(up, 0.6)) : mix(horizon, ground, std::pow(-up, 0.7));
    double diff = std::max(0.0, dot(n, light));
    double shine = std::pow(std::max(0.0, dot(n, halfway)), 30) * 0.9;
    double k = (0.55 + 0.5 * diff) * brightness;
    return {std::min(1.0, c.r * k + shine), std::min(1.0, c.g * k + shine), std::min(1.0, c.b * k + shine),
            1};
}

// A glow around a point: full at the centre, falling off like a Gaussian of the given radius, and
// gone by `reach` so that a small sprite shows no square edge of faint light.
Shader glow(double cx, double cy, double radius, Colour c, double strength = 1, double reach = 1e9)
{
    return [=](double x, double y) {
        double d = length(x - cx, y - cy), r = d / radius;
        return withAlpha(c, strength * std::exp(-r * r) * smoothstep(reach, reach - 1.5, d));
    };
}

// Paints a shape lit as a relief; `surface` gives the colour from the normal and the position.
void paintRelief(Canvas& canvas, const Field& field, double bevel,
                 const std::function<Colour(Vec3, double, double)>& surface)
{
    paint(canvas, [&](double x, double y) {
        if (field(x, y) >= 0)
            return Colour{};
        return surface(reliefNormal(field, x, y, bevel), x, y);
    });
}

// ---------------------------------------------------------------------------------------------
// Noise, for stars and the fireball's break-up

uint32_t hash(uint32_t a, uint32_t b, uint32_t seed)
{
    uint32_t h = a * 0x8da6b343u ^ b * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

double hash01(int a, int b, uint32_t seed)
{
    return (hash(static_cast<uint32_t>(a), static_cast<uint32_t>(b), seed) & 0xffffff) / double(0x1000000);
}

double valueNoise(double x, double y, uint32_t seed)
{
    int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    double fx = x - ix, fy = y - iy;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double a = hash01(ix, iy, seed), b = hash01(ix + 1, iy, seed);
    double c = hash01(ix, iy + 1, seed), d = hash01(ix + 1, iy + 1, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

double fbm(double x, double y, uint32_t seed)
{
    return 0.6 * valueNoise(x, y, seed) + 0.3 * valueNoise(x * 2.1, y * 2.1, seed + 1) +
           0.1 * valueNoise(x * 4.3, y * 4.3, seed + 2);
}

// ---------------------------------------------------------------------------------------------
// Turning and storing

// The stored image of a picture: its top row becomes the image's right-hand column.
Canvas turnClockwise(const Canvas& view)
{
    Canvas out(view.h, view.w);
    for (int iy = 0; iy < out.h; iy++)
        for (int ix = 0; ix < out.w; ix++)
            out.at(ix, iy) = view.at(iy, out.w - 1 - ix);
    return out;
}

png::Image turnHalf(const png::Image& image)
{
    png::Image out = image;
    const size_t bytes = image.pixels.size() / (static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++)
            for (size_t k = 0; k < bytes; k++)
                out.pixels[(static_cast<size_t>(y) * image.width + x) * bytes + k] =
                    image.pixels[(static_cast<size_t>(image.height - 1 - y) * image.width +
                                  (image.width - 1 - x)) *
                                     bytes +
                                 k];
    return out;
}

uint8_t byte(double v)
{
    return static_cast<uint8_t>(std::lround(clamp01(v) * 255));
}

png::Image toRgba(const Canvas& c)
{
    png::Image image;
    image.width = c.w;
    image.height = c.h;
    image.type = png::ColourType::Rgba8;
    for (const Colour& p : c.px) {
        uint8_t a = byte(p.a);
        // The last 3% of a glow is invisible, but would leave a sprite's background not quite clear.
        if (a < 8) {
            image.pixels.insert(image.pixels.end(), {0, 0, 0, 0});
            continue;
        }
        image.pixels.insert(image.pixels.end(), {byte(p.r / p.a), byte(p.g / p.a), byte(p.b / p.a), a});
    }
    return image;
}

png::Image toRgb(const Canvas& c)
{
    png::Image image;
    image.width = c.w;
    image.height = c.h;
    image.type = png::ColourType::Rgb8;
    for (const Colour& p : c.px) // premultiplied over black
        image.pixels.insert(image.pixels.end(), {byte(p.r), byte(p.g), byte(p.b)});
    return image;
}

std::string outputFolder;
int written = 0;
bool failed = false;

void save(const std::string& name, const png::Image& image)
{
    if (!png::write(outputFolder + "/" + name + ".png", image)) {
        std::fprintf(stderr, "draw_assets: cannot write %s/%s.png\n", outputFolder.c_str(), name.c_str());
        failed = true;
    }
    written++;
}

// ---------------------------------------------------------------------------------------------
// The font: glyphs 6 wide by 9 deep as the player reads them, for the codes 33 to 90

constexpr int glyphCount = 58;
constexpr int glyphsPerBand = 8;

// The glyphs of the codes 33 to 90 as the player reads them, eight to a band, each six columns
// wide and nine rows deep, '#' for an opaque pixel.
// clang-format off
const char* const glyphBands[][9] = {
    // !      "      #      $      %      &      '      (
    {
        "...... ##.##. ...... ..#... ...... ...... ..##.. ...##.",
        "..##.. ##.##. .#.#.. .####. ##..#. .##... ..##.. ..##..",
        "..##.. #..#.. #####. ##.#.. ##.##. ##.#.. ..#... .##...",
        "..##.. ...... .#.#.. ##.#.. ...#.. ##.#.. ...... .##...",
        "..##.. ...... .#.#.. .####. ..#... .##... ...... .##...",
        "..##.. ...... #####. ..#.#. .#.... ##.##. ...... .##...",
        "...... ...... .#.#.. ..#.#. ##.##. ##.#.. ...... .##...",
        "..##.. ...... ...... ####.. #..##. .##.#. ...... ..##..",
        "...... ...... ...... ..#... ...... ...... ...... ...##.",
    },
    // )      *      +      ,      -      .      /      0
    {
        ".##... ...... ...... ...... ...... ...... ...... ......",
        "..##.. ...... ...... ...... ...... ...... ....## ..##..",
        "...##. #.#.#. ..##.. ...... ...... ...... ...##. .#.##.",
        "...##. .###.. ..##.. ...... ...... ...... ...##. ##.##.",
        "...##. #####. ###### ...... #####. ...... ..##.. #####.",
        "...##. .###.. ###### ...... #####. ...... .##... ##.##.",
        "...##. #.#.#. ..##.. .##... ...... .##... .##... ##.#..",
        "..##.. ...... ..##.. .##... ...... .##... ##.... .##...",
        ".##... ...... ...... ##.... ...... ...... #..... ......",
    },
    // 1      2      3      4      5      6      7      8
    {
        "...... ...... ...... ...... ...... ...... ...... ......",
        "..##.. .###.. ####.. ...##. #####. .###.. #####. .###..",
        ".###.. ##.##. ...##. ..###. ##.... ##.... ...##. ##.##.",
        "..##.. ...##. ...##. .#.##. ####.. ####.. ...##. ##.##.",
        "..##.. ..##.. .###.. ##.##. ...##. ##.##. ..##.. .###..",
        "..##.. .##... ...##. #####. ...##. ##.##. ..##.. ##.##.",
        "..##.. ##.... ...##. ...##. ##.##. ##.##. .##... ##.##.",
        ".####. #####. ####.. ...##. .###.. .###.. .##... .###..",
        "...... ...... ...... ...... ...... ...... ...... ......",
    },
    // 9      :      ;      <      =      >      ?      @
    {
        "...... ...... ...... ...... ...... ...... ...... ......",
        ".###.. ...... ...... ...##. ...... ##.... .###.. .###..",
        "##.##. .##... .##... ..##.. #####. .##... ##.##. #...#.",
        "##.##. .##... .##... .##... #####. ..##.. ...##. #.###.",
        ".####. ...... ...... ##.... ...... ...##. ..##.. #.#.#.",
        "...##. ...... ...... .##... #####. ..##.. ..##.. #.###.",
        "...##. .##... .##... ..##.. #####. .##... ...... #.....",
        ".###.. .##... .##... ...##. ...... ##.... ..##.. .####.",
        "...... ...... ##.... ...... ...... ...... ...... ......",
    },
    // A      B      C      D      E      F      G      H
    {
        "...... ...... ...... ...... ...... ...... ...... ......",
        "...##. ####.. .####. ####.. #####. #####. .####. ##.##.",
        "..###. ##.##. ##.... ##.##. ##.... ##.... ##.... ##.##.",
        ".#.##. ##.##. ##.... ##.##. ##.... ##.... ##.... ##.##.",
        "##.##. ####.. ##.... ##.##. ####.. ####.. ##.##. #####.",
        "#####. ##.##. ##.... ##.##. ##.... ##.... ##.##. ##.##.",
        "##.##. ##.##. ##.... ##.##. ##.... ##.... ##.##. ##.##.",
        "##.##. ####.. .####. ####.. #####. ##.... .####. ##.##.",
        "...... ...... ...... ...... ...... ...... ...... ......",
    },
    // I      J      K      L      M      N      O      P
    {
        "...... ...... ...... ...... ...... ...... ...... ......",
        ".####. ...##. ##.##. ##.... #...#. #...#. .###.. ####..",
        "..##.. ...##. ##.##. ##.... ##.##. ##..#. ##.##. ##.##.",
        "..##.. ...##. ####.. ##.... #####. ###.#. ##.##. ##.##.",
        "..##.. ...##. ###... ##.... #.#.#. #.###. ##.##. ####..",
        "..##.. ...##. ####.. ##.... #.#.#. #..##. ##.##. ##....",
        "..##.. ##.##. ##.##. ##.... #...#. #...#. ##.##. ##....",
        ".####. .###.. ##.##. #####. #...#. #...#. .###.. ##....",
        "...... ...... ...... ...... ...... ...... ...... ......",
    },
    // Q      R      S      T      U      V      W      X
    {
        "...... ...... ...... ...... ...... ...... ...... ......",
        ".###.. ####.. .####. #####. ##.##. ##.##. #...#. ##.##.",
        "##.##. ##.##. ##.... ..##.. ##.##. ##.##. #...#. ##.##.",
        "##.##. ##.##. ##.... ..##.. ##.##. ##.##. #.#.#. .###..",
        "##.##. ####.. .###.. ..##.. ##.##. ##.##. #.#.#. ..#...",
        "##.##. ##.#.. ...##. ..##.. ##.##. ##.##. #####. .###..",
        "##.##. ##.##. ...##. ..##.. ##.##. .###.. ##.##. ##.##.",
        ".###.. ##.##. ####.. ..##.. .###.. ..#... #...#. ##.##.",
        "...##. ...... ...... ...... ...... ...... ...... ......",
    },
    // Y      Z
    {
        "...... ......",
        "##.##. #####.",
        "##.##. ...##.",
        "##.##. ..##..",
        ".####. .##...",
        "..##.. ##....",
        "..##.. ##....",
        "..##.. #####.",
        "...... ......",
    },
};
// clang-format on

// Row `row` of glyph k, six characters.
const char* glyphRow(int k, int row)
{
    return glyphBands[k / glyphsPerBand][row] + 7 * (k % glyphsPerBand);
}

// Grey of an opaque glyph pixel by its row: white on top fading to grey at the foot.
constexpr int glyphShade[9] = {255, 255, 238, 221, 203, 186, 169, 151, 133};

void writeFont()
{
    png::Image strip;
    strip.width = 9;
    strip.height = 6 * glyphCount;
    strip.type = png::ColourType::GreyAlpha8;
    strip.pixels.assign(static_cast<size_t>(strip.width) * strip.height * 2, 0);
    for (int k = 0; k < glyphCount; k++)
        for (int row = 0; row < 9; row++)
            for (int col = 0; col < 6; col++) {
                if (glyphRow(k, row)[col] != '#')
                    continue;
                // The glyph's top lies along the strip's right-hand column.
                int sx = 8 - row, sy = 6 * k + col;
                size_t at = (static_cast<size_t>(sy) * strip.width + sx) * 2;
                strip.pixels[at] = static_cast<uint8_t>(glyphShade[row]);
                strip.pixels[at + 1] = 255;
            }
    save("text_r", strip);
    save("text_l", turnHalf(strip));
}

// ---------------------------------------------------------------------------------------------
// Small sprites

void writeBullets()
{
    const int sizes[4] = {7, 5, 3, 3};
    for (int i = 0; i < 4; i++) {
        int n = sizes[i];
        double c = n / 2.0, sigma = n * 0.36, dim = i == 3 ? 0.75 : 1.0;
        Canvas view(n, n);
        paint(view, [=](double x, double y) {
            double r = length(x - c, y - c) / sigma, v = std::exp(-r * r);
            Colour col = mix(rgb(40, 110, 255), rgb(235, 248, 255), v * v);
            return withAlpha(col, std::min(1.0, 1.4 * v) * dim *
                                      smoothstep(c + 0.3, c - 1.0, length(x - c, y - c)));
        });
        save("bullet_" + std::to_string(i), toRgba(turnClockwise(view)));
    }
}

void writeMines()
{
    const int sizes[4] = {7, 5, 3, 3};
    for (int i = 0; i < 4; i++) {
        int n = sizes[i];
        double c = n / 2.0, sigma = n * 0.38, dim = i == 3 ? 0.75 : 1.0;
        Canvas view(n, n);
        paint(view, [=](double x, double y) {
            double r = length(x - c, y - c) / sigma, v = std::exp(-r * r);
            Colour col = v > 0.5 ? mix(rgb(255, 50, 220), rgb(255, 215, 255), (v - 0.5) * 2)
                                 : mix(rgb(220, 10, 30), rgb(255, 50, 220), v * 2);
            return withAlpha(col, std::min(1.0, 1.5 * v) * dim *
                                      smoothstep(c + 0.3, c - 1.0, length(x - c, y - c)));
        });
        // A four-pointed spark marks the bigger mines as hostile rather than another bullet.
        if (n >= 5)
            paint(view, [=](double x, double y) {
                double dx = std::abs(x - c), dy = std::abs(y - c);
                double arm = std::exp(-std::min(dx, dy) * 3.0) * std::exp(-std::max(dx, dy) / (n * 0.3));
                return withAlpha(rgb(255, 120, 200),
                                 0.5 * arm * smoothstep(c, c - 1.0, length(x - c, y - c)));
            });
        save("mine_" + std::to_string(i), toRgba(turnClockwise(view)));
    }
}

void writeBombs()
{
    const double c = 5.5;
    // bomb_0 marks the last ten ticks before the blast: hotter, with rays.
    {
        Canvas view(11, 11);
        paint(view, glow(c, c, 3.4, rgb(60, 255, 90), 0.85, c));
        paint(view, [=](double x, double y) {
            double dx = x - c, dy = y - c, r = length(dx, dy);
            double a = std::atan2(dy, dx);
            double rays =
                std::pow(std::abs(std::cos(a * 4)), 8) * std::exp(-r / 3.0) * smoothstep(c, c - 1.5, r);
            return withAlpha(rgb(200, 255, 190), rays);
        });
        paint(view, [=](double x, double y) {
            double d = sdCircle(x, y, c, c, 2.6);
            Colour core = mix(rgb(255, 255, 240), rgb(120, 255, 120), clamp01((d + 2.6) / 2.6));
            return withAlpha(core, smoothstep(0.6, -0.6, d));
        });
        save("bomb_0", toRgba(turnClockwise(view)));
    }
    {
        Canvas view(11, 11);
        paint(view, glow(c, c, 4.0, rgb(40, 220, 70), 0.6, c));
        Field ball = [=](double x, double y) { return sdCircle(x, y, c, c, 3.7); };
        Material green{rgb(50, 200, 60), 0.3, 0.9, 0.9, 18};
        paintRelief(view, ball, 3.7, [&](Vec3 n, double, double) { return shade(green, n); });
        save("bomb_1", toRgba(turnClockwise(view)));
    }
}

void writeBonuses()
{
    // Picture sizes: across the beams by along them (the stored images are turned).
    const int lengths[4] = {23, 19, 15, 11}, widths[4] = {11, 9, 7, 5};
    const char letters[5] = {'b', 'r', 'y', 'g', 'm'};
    const Colour colours[5] = {rgb(90, 185, 255), rgb(240, 45, 40), rgb(255, 215, 30), rgb(40, 215, 70),
                               rgb(235, 60, 235)};
    for (int k = 0; k < 5; k++)
        for (int s = 0; s < 4; s++) {
            int w = lengths[s], h = widths[s];
            double radius = h / 2.0 - 0.4;
            Canvas view(w, h);
            Field pill = [=](double x, double y) { return sdBox(x, y, 0.4, 0.4, w - 0.4, h - 0.4, radius); };
            paint(view, [&](double x, double y) {
                // A dark rim keeps the capsule apart from a background of its own colour.
                double d = pill(x, y);
                return withAlpha(mix(colours[k], rgb(0, 0, 0), 0.6), smoothstep(0.3, -0.3, d));
            });
            Field body = [=](double x, double y) { return pill(x, y) + 0.7; };
            Material m{colours[k], 0.35, 0.75, 0.8, 20};
            paintRelief(view, body, radius, [&](Vec3 n, double x, double) {
                Colour c = shade(m, n);
                // The seam between the capsule's two halves.
                if (s < 3 && std::abs(x - w / 2.0) < 0.45)
                    c = mix(c, rgb(0, 0, 0), 0.35);
                return c;
            });
            save(std::string("bonus_") + char('0' + s) + letters[k], toRgba(turnClockwise(view)));
        }
}

void writeEnemies()
{
    const int sizes[6] = {15, 13, 11, 9, 7, 5};
    for (int i = 0; i < 6; i++) {
        int n = sizes[i];
        double c = n / 2.0, half = n / 2.0 - 0.25;
        Canvas view(n, n);
        Field diamond = [=](double x, double y) {
            return (std::abs(x - c) + std::abs(y - c) - half) * 0.7071;
        };
        paint(view, [&](double x, double y) {
            return withAlpha(rgb(30, 30, 38), smoothstep(0.25, -0.25, diamond(x, y)));
        });
        // Four facets rising to the centre, like a cut stone; each catches the light differently.
        paint(view, [&](double x, double y) {
            if (diamond(x, y) > -0.55)
                return Colour{};
            double sx = x < c ? -1 : 1, sy = y < c ? -1 : 1;
            Vec3 nrm = normalise({sx * 0.75, sy * 0.75, 1});
            Material grey{rgb(150, 155, 168), 0.4, 0.8, 0.45, 12};
            Colour col = shade(grey, nrm);
            // A lighter bevel along the crest lines between the facets.
            double crest = std::min(std::abs(x - c), std::abs(y - c));
            if (crest < 0.35)
                col = mix(col, rgb(220, 225, 235), 0.35);
            return col;
        });
        double coreRadius = std::max(0.6, n * 0.09);
        paint(view, glow(c, c, coreRadius * 1.8, rgb(255, 190, 30), 0.7, c));
        paint(view, [=](double x, double y) {
            return withAlpha(rgb(255, 250, 170), smoothstep(0.35, -0.35, sdCircle(x, y, c, c, coreRadius)));
        });
        save("enemy_" + std::to_string(i), toRgba(turnClockwise(view)));
    }
}

void writeMothership()
{
    const int w = 29, h = 15;
    const double cx = w / 2.0, cy = h / 2.0;
    Canvas view(w, h);
    Field hull = [=](double x, double y) { return sdEllipse(x, y, cx, cy, 14.2, 7.2); };
    paint(view,
          [&](double x, double y) { return withAlpha(rgb(25, 28, 40), smoothstep(0.3, -0.3, hull(x, y))); });
    paint(view, [&](double x, double y) {
        double d = hull(x, y) + 0.6;
        if (d >= 0)
            return Colour{};
        // An ellipsoid's normal, lit as polished metal.
        double nx = (x - cx) / 14.2, ny = (y - cy) / 7.2;
        double nz2 = std::max(0.02, 1 - nx * nx - ny * ny);
        Colour c = silver(normalise({nx * 0.9, ny * 0.9, std::sqrt(nz2)}));
        // A darker band where the hull's two halves meet.
        if (std::abs(y - cy) < 0.9)
            c = mix(c, rgb(50, 55, 70), 0.55);
        return c;
    });
    // The lights run along the band; the ring of them reads as the ship turning.
    const double lights[6] = {4.6, 9.0, 13.0, 16.0, 20.0, 24.4};
    for (double lx : lights) {
        paint(view, glow(lx, cy, 1.5, rgb(255, 200, 40), 0.75));
        paint(view, [=](double x, double y) {
            return withAlpha(rgb(255, 255, 190), smoothstep(0.3, -0.3, sdCircle(x, y, lx, cy, 0.75)));
        });
    }
    save("mothership", toRgba(turnClockwise(view)));
}

// The ship, pointing up in a picture 36 wide (35 used, centred on column 17) and 18 deep.
std::vector<Point> shipOutline(double ox, double oy, double scale)
{
    const std::vector<Point> shape = {{17.5, 0.4},  {20.0, 5.0},  {34.6, 14.2}, {34.6, 16.6}, {31.0, 17.6},
                                      {22.5, 14.6}, {21.0, 17.6}, {14.0, 17.6}, {12.5, 14.6}, {4.0, 17.6},
                                      {0.4, 16.6},  {0.4, 14.2},  {15.0, 5.0}};
    std::vector<Point> out;
    for (Point p : shape)
        out.push_back({ox + (p.x - 17.5) * scale, oy + p.y * scale});
    return out;
}

void paintShip(Canvas& view, double ox, double oy, double scale)
{
    std::vector<Point> outline = shipOutline(ox, oy, scale);
    Field hull = [&](double x, double y) { return sdPolygon(x, y, outline); };
    paint(view,
          [&](double x, double y) { return withAlpha(rgb(20, 22, 35), smoothstep(0.3, -0.3, hull(x, y))); });
    Field body = [&](double x, double y) { return hull(x, y) + 0.55 * scale; };
    paintRelief(view, body, 2.2 * scale, [&](Vec3 n, double x, double y) {
        // A ridge along the spine: the hull folds down to both sides from it.
        double side = (x - ox) / scale;
        Vec3 fold = normalise({n.x + (side < 0 ? -0.25 : 0.25), n.y - 0.15, n.z});
        Colour c = silver(fold);
        if (std::abs(side) < 0.5 && y < oy + 13 * scale)
            c = mix(c, rgb(250, 252, 255), 0.5);
        // Panel lines part the fuselage from the wings.
        double ly = (y - oy) / scale;
        double seam =
            std::min(sdSegment(side, ly, -1.6, 4.5, -4.2, 15.5), sdSegment(side, ly, 1.6, 4.5, 4.2, 15.5));
        c = mix(c, rgb(40, 45, 70), 0.55 * smoothstep(0.6, 0.1, seam * scale));
        return c;
    });
    // The engine glows through the hull at the craft's centre, and out of its tail.
    paint(view, glow(ox, oy + 11.0 * scale, 3.2 * scale, rgb(40, 120, 255), 0.8));
    paint(view, glow(ox, oy + 16.5 * scale, 2.0 * scale, rgb(60, 150, 255), 0.6));
    paint(view, [&](double x, double y) {
        double d = sdEllipse(x, y, ox, oy + 11.0 * scale, 2.4 * scale, 1.8 * scale);
        Colour c = mix(rgb(235, 250, 255), rgb(90, 170, 255), clamp01((d + 2.0 * scale) / (2.0 * scale)));
        return withAlpha(c, smoothstep(0.4, -0.4, d));
    });
}

void writeShip()
{
    Canvas view(36, 18);
    paintShip(view, 17.5, 0, 1);
    png::Image right = toRgba(turnClockwise(view));
    save("korvane_r", right);
    save("korvane_l", turnHalf(right));
}

// ---------------------------------------------------------------------------------------------
// Explosions: a fireball that swells, then darkens and falls apart

constexpr int explosionFrames = 23;

// The colour of the fire at a heat from 0 (embers) to 1 (the hot core).
Colour fireColour(double heat)
{
    const Colour stops[5] = {rgb(70, 18, 8), rgb(190, 55, 12), rgb(240, 130, 40), rgb(250, 195, 125),
                             rgb(255, 245, 215)};
    double t = clamp01(heat) * 4;
    int i = std::min(3, static_cast<int>(t));
    return mix(stops[i], stops[i + 1], t - i);
}

void writeExplosion(const std::string& prefix, int w, int h, uint32_t seed)
{
    const double cx = w / 2.0, cy = h / 2.0, rx = w / 2.0 - 0.5, ry = h / 2.0 - 0.5;
    for (int f = 0; f < explosionFrames; f++) {
        double t = f / double(explosionFrames - 1);
        double grow = (1 - std::exp(-(f + 1) / 2.4)) * (1 + 0.12 * t); // swells, then drifts apart
        double heat = 1 - 0.85 * std::pow(t, 0.9);                     // then cools
        double breakup = smoothstep(0.25, 1.0, t);                     // and falls apart
        // Density 0..1 at each pixel, sampled at the pixel centres: the palette does the soft edge.
        png::Image image;
        image.width = h; // stored turned
        image.height = w;
        image.type = png::ColourType::Palette4;
        image.palette.push_back(0x00000000u);
        for (int i = 1; i < 16; i++) {
            double v = i / 15.0;
            Colour c = fireColour(std::pow(v, 0.8) * heat);
            double a = std::min(1.0, i / 4.0);
            image.palette.push_back((static_cast<uint32_t>(byte(a)) << 24) |
                                    (static_cast<uint32_t>(byte(c.r)) << 16) |
                                    (static_cast<uint32_t>(byte(c.g)) << 8) | byte(c.b));
        }
        Canvas density(w, h);
        paint(density, [&](double x, double y) {
            double dx = (x - cx) / (rx * grow), dy = (y - cy) / (ry * grow);
            double r = length(dx, dy);
            double angle = std::atan2(dy, dx);
            // A ragged rim that drifts from frame to frame.
            double rim = 0.8 + 0.35 * fbm(std::cos(angle) * 2 + 5, std::sin(angle) * 2 + f * 0.15, seed);
            double body = smoothstep(1.0, 0.35, r / rim);
            // Billows: brighter puffs inside the ball, a hot core at its centre.
            double n = fbm(x * 0.32 + f * 0.13, y * 0.32 - f * 0.05, seed + 7);
            double v = body * (0.15 + 0.85 * n * n * 1.4) + 0.5 * std::exp(-r * r * 5) * (1 - breakup);
            // Breaking up: holes open where fine noise is low and grow until only shreds are left.
            double fine = fbm(x * 0.5 + f * 0.07, y * 0.5, seed + 13);
            v *= smoothstep(breakup * 0.62 - 0.08, breakup * 0.62 + 0.08, fine);
            v *= 1 - 0.5 * breakup;
            return Colour{std::max(0.0, v), 0, 0, 1};
        });
        image.pixels.assign(static_cast<size_t>(w) * h, 0);
        Canvas turned = turnClockwise(density);
        for (int y = 0; y < turned.h; y++)
            for (int x = 0; x < turned.w; x++) {
                double v = clamp01(turned.at(x, y).r);
                image.pixels[static_cast<size_t>(y) * turned.w + x] =
                    static_cast<uint8_t>(std::lround(v * 15));
            }
        save(prefix + std::to_string(f), image);
    }
}

// ---------------------------------------------------------------------------------------------
// The title artwork: "KORVANE" over a blue perspective grid on a starry sky, 265 by 200 as seen

constexpr int logoWide = 265, logoDeep = 200;
constexpr double horizonRow = 122;

// One letter of the title in a box 30 wide and 44 deep, its origin at the top left.
double sdLetter(char letter, double x, double y)
{
    const double W = 30, H = 44, s = 8.5;
    double box = sdBox(x, y, 0, 0, W, H);
    auto clip = [&](double d) { return std::max(d, box); };
    auto ring = [&](double x0, double y0, double x1, double y1, double r) {
        double outer = sdBox(x, y, x0, y0, x1, y1, r);
        double inner = sdBox(x, y, x0 + s, y0 + s * 0.85, x1 - s, y1 - s * 0.85, std::max(1.0, r - s));
        return std::max(outer, -inner);
    };
    double stem = sdBox(x, y, 0, 0, s, H);
    switch (letter) {
    case 'K':
        return std::min({stem, clip(sdBar(x, y, s - 1, H * 0.6, W + 3, -2, s)),
                         clip(sdBar(x, y, s + 3, H * 0.42, W + 2, H + 2, s))});
    case 'O':
        return ring(0, 0, W, H, 13);
    case 'R': {
        double bowl = std::max(ring(0, 0, W, H * 0.58, 10), -sdBox(x, y, -1, -1, s * 0.5, H));
        return std::min({stem, bowl, clip(sdBar(x, y, W * 0.42, H * 0.5, W + 2, H + 3, s))});
    }
    case 'V':
        return clip(std::min(sdBar(x, y, -1, -4, W / 2, H + 4, s), sdBar(x, y, W + 1, -4, W / 2, H + 4, s)));
    case 'A':
        return clip(std::min({sdBar(x, y, -1, H + 4, W / 2, -4, s), sdBar(x, y, W + 1, H + 4, W / 2, -4, s),
                              sdBox(x, y, 5, H * 0.58, W - 5, H * 0.58 + 6.5)}));
    case 'N':
        return std::min({stem, sdBox(x, y, W - s, 0, W, H), clip(sdBar(x, y, 1, -3, W - 1, H + 3, s + 0.5))});
    case 'E':
        return std::min({stem, sdBox(x, y, 0, 0, W, s * 0.9),
                         sdBox(x, y, 0, H / 2 - s * 0.42, W - 4, H / 2 + s * 0.42),
                         sdBox(x, y, 0, H - s * 0.9, W, H)});
    }
    return 1e9;
}

constexpr double titleTop = 58, titleLeft = 15.5, letterStep = 34, titleSkew = 0.16;

double sdTitle(double x, double y)
{
    const char* title = "KORVANE";
    double d = 1e9;
    double ly = y - titleTop;
    for (int i = 0; i < 7; i++) {
        // Leaning forward: the letters' tops sit further right than their feet.
        double lx = x - (titleLeft + i * letterStep) - (44 - ly) * titleSkew + 3.5;
        // Far from a letter its box is as good a distance as its strokes, and much cheaper.
        double box = sdBox(lx, ly, 0, 0, 30, 44);
        d = std::min(d, box > 14 ? box : sdLetter(title[i], lx, ly));
    }
    return d;
}

void paintSky(Canvas& view)
{
    paint(view, [](double x, double y) {
        if (y >= horizonRow) {
            // The ground: deep blue, with a grid that recedes to a point on the horizon.
            double d = y - horizonRow + 0.5; // rows below the horizon
            Colour ground = mix(rgb(14, 6, 44), rgb(0, 0, 14), clamp01(d / 60));
            // Rows of the grid lie at equal steps of distance, 1/d on the screen; columns meet at
            // the vanishing point. Both fade out where they would crowd into less than a pixel.
            double z = 520.0 / d, rowsPerZ = d * d / 520.0;
            double across = (x - logoWide / 2.0) * 8 / d, colsPerX = d / 8;
            double rowLine =
                smoothstep(1.0, 0.2, std::abs(z - std::round(z)) * rowsPerZ) * clamp01(rowsPerZ / 3);
            double colLine = smoothstep(0.9, 0.15, std::abs(across - std::round(across)) * colsPerX) *
                             clamp01(colsPerX / 3);
            double near = smoothstep(0, 40, d);
            Colour line = mix(rgb(40, 80, 255), rgb(120, 190, 255), near * 0.6);
            return mix(ground, line, std::max(rowLine, colLine) * (0.5 + 0.5 * near));
        }
        double up = (horizonRow - y) / horizonRow; // 0 at the horizon, 1 at the top
        return mix(rgb(40, 20, 90), rgb(0, 0, 6), std::pow(up, 0.45));
    });
    // The haze where the grid meets the sky.
    paint(view, [](double, double y) {
        double d = std::abs(y - horizonRow);
        return withAlpha(rgb(90, 150, 255), 0.8 * std::exp(-d * d / 3.0) + 0.25 * std::exp(-d / 10));
    });
    // Stars, more of them high in the sky than near the horizon.
    for (int i = 0; i < 150; i++) {
        double sx = hash01(i, 1, 99) * logoWide, sy = std::pow(hash01(i, 2, 99), 1.4) * (horizonRow - 8);
        double bright = 0.25 + 0.75 * std::pow(hash01(i, 3, 99), 3);
        double tint = hash01(i, 4, 99);
        Colour c = tint < 0.6 ? rgb(255, 255, 255) : tint < 0.85 ? rgb(170, 200, 255) : rgb(255, 230, 160);
        Area near{static_cast<int>(sx) - 12, static_cast<int>(sy) - 12, static_cast<int>(sx) + 13,
                  static_cast<int>(sy) + 13};
        paint(view, glow(sx, sy, 0.55 + 0.5 * bright, c, bright), near);
        if (bright > 0.8) // the brightest twinkle with a cross of light
            paint(
                view,
                [=](double x, double y) {
                    double dx = std::abs(x - sx), dy = std::abs(y - sy);
                    double arm = std::exp(-std::min(dx, dy) * 4.0) * std::exp(-std::max(dx, dy) / 2.5);
                    return withAlpha(c, 0.8 * arm);
                },
                near);
    }
}

void paintTitle(Canvas& view)
{
    // A wide blue glow behind the letters lifts them off the sky.
    paint(view, [](double x, double y) {
        double d = sdTitle(x, y);
        return withAlpha(rgb(40, 110, 255), 0.75 * std::exp(-std::max(0.0, d) / 4.0) * (d > 0));
    });
    paint(view, [](double x, double y) {
        return withAlpha(rgb(5, 8, 30), smoothstep(0.5, -0.5, sdTitle(x, y) - 1.6));
    });
    Field letters = [](double x, double y) { return sdTitle(x, y) + 0.6; };
    paintRelief(view, letters, 3.0, [](Vec3 n, double, double y) {
        // Chrome: a bright sky in the upper half, a sharp dark horizon, warm ground below.
        double t = (y - titleTop) / 44 - n.y * 0.25;
        Colour c;
        if (t < 0.5)
            c = mix(rgb(250, 252, 255), rgb(80, 140, 235), std::pow(clamp01(t / 0.5), 1.6));
        else
            c = mix(rgb(40, 30, 90), rgb(255, 200, 110), std::pow(clamp01((t - 0.5) / 0.5), 0.7));
        double diff = std::max(0.0, dot(n, light));
        double shine = std::pow(std::max(0.0, dot(n, halfway)), 40) * 0.8;
        double k = 0.65 + 0.45 * diff;
        return Colour{std::min(1.0, c.r * k + shine), std::min(1.0, c.g * k + shine),
                      std::min(1.0, c.b * k + shine), 1};
    });
}

void writeLogos()
{
    Canvas view(logoWide, logoDeep);
    paintSky(view);
    paintTitle(view);
    // The player's ship on the grid, heading for the horizon.
    paintShip(view, logoWide / 2.0, 158, 1.4);
    png::Image right = toRgb(turnClockwise(view));
    save("logo_r", right);
    save("logo_l", turnHalf(right));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_assets OUTPUT_FOLDER\n");
        return 2;
    }
    outputFolder = argv[1];
    writeFont();
    writeLogos();
    writeBombs();
    writeBonuses();
    writeBullets();
    writeMines();
    writeShip();
    writeMothership();
    writeEnemies();
    writeExplosion("big_expl_", 40, 20, 11);
    writeExplosion("small_expl_", 20, 20, 23);
    if (written != 89)
        std::fprintf(stderr, "draw_assets: wrote %d images, not 89\n", written);
    return failed || written != 89 ? 1 : 0;
}
