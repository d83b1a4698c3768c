// make_textures <outdir>: draws the three bitmaps velk reads at run time (grass.bmp, Wall.bmp and
// car.bmp) and writes them into <outdir> as uncompressed 24-bit bottom-up BMPs.
//
// Every random choice comes from a fixed seed through our own generator (not <random>'s
// distributions, whose output differs between standard libraries), so each run writes the same
// bytes.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

struct Color {
    double r, g, b;
};

Color mix(Color a, Color b, double k) {
    return {a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k};
}

Color scale(Color c, double k) { return {c.r * k, c.g * k, c.b * k}; }

double clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

double smoothstep(double e0, double e1, double x) {
    double k = clamp01((x - e0) / (e1 - e0));
    return k * k * (3 - 2 * k);
}

// Row 0 is the bottom row of the picture, which is also texture row t = 0, so texture coordinates
// turn into pixel positions without any flipping.
struct Image {
    int width, height;
    std::vector<Color> px;

    Image(int w, int h, Color fill) : width(w), height(h), px(size_t(w) * size_t(h), fill) {}
    Color& at(int x, int y) { return px[size_t(y) * size_t(width) + size_t(x)]; }
    Color& wrapped(int x, int y) {
        x %= width;
        y %= height;
        return at(x < 0 ? x + width : x, y < 0 ? y + height : y);
    }
};

uint8_t toByte(double v) { return uint8_t(std::lround(std::min(255.0, std::max(0.0, v)))); }

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

bool writeBMP(const std::string& path, const Image& img) {
    const uint32_t rowBytes = (3 * uint32_t(img.width) + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * uint32_t(img.height);
    std::vector<uint8_t> out;
    out.reserve(54 + imageBytes);
    out.push_back('B');
    out.push_back('M');
    put32(out, 54 + imageBytes);
    put32(out, 0);   // reserved
    put32(out, 54);  // offset of the pixels
    put32(out, 40);  // size of the info header
    put32(out, uint32_t(img.width));
    put32(out, uint32_t(img.height));  // positive: the bottom row comes first
    put16(out, 1);                     // planes
    put16(out, 24);                    // bits per pixel
    put32(out, 0);                     // no compression
    put32(out, imageBytes);
    put32(out, 2835);  // 72 dpi, both ways
    put32(out, 2835);
    put32(out, 0);  // no palette
    put32(out, 0);
    for (int y = 0; y < img.height; y++) {
        size_t start = out.size();
        for (int x = 0; x < img.width; x++) {
            const Color& c = img.px[size_t(y) * size_t(img.width) + size_t(x)];
            out.push_back(toByte(c.b));
            out.push_back(toByte(c.g));
            out.push_back(toByte(c.r));
        }
        out.resize(start + rowBytes, 0);
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

uint64_t splitmix(uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

double unitFromBits(uint64_t bits) { return std::ldexp(double(bits >> 11), -53); }

// A value in [0, 1) fixed by the seed and the two integers: noise lattices and per-brick choices.
double hash01(uint64_t seed, int64_t a, int64_t b) {
    uint64_t cell = splitmix(uint64_t(a) * 0x632be59bd9b4e019ull ^ splitmix(uint64_t(b)));
    return unitFromBits(splitmix(seed ^ cell));
}

struct Rng {
    uint64_t state;
    double next() { return unitFromBits(splitmix(state++)); }
    double range(double lo, double hi) { return lo + (hi - lo) * next(); }
};

int wrapIndex(int i, int period) {
    i %= period;
    return i < 0 ? i + period : i;
}

// Value noise whose lattice repeats every `period` cells, so a picture that spans a whole number of
// periods tiles without a seam.
double periodicNoise(double x, double y, int period, uint64_t seed) {
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    double fx = smoothstep(0, 1, x - x0), fy = smoothstep(0, 1, y - y0);
    auto corner = [&](int dx, int dy) {
        return hash01(seed, wrapIndex(x0 + dx, period), wrapIndex(y0 + dy, period));
    };
    double bottom = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * fx;
    double top = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * fx;
    return bottom + (top - bottom) * fy;
}

// Octaves of periodic noise over the unit square (u, v in [0, 1)), roughly in [0, 1].
double tileFbm(double u, double v, int basePeriod, int octaves, uint64_t seed) {
    double sum = 0, amplitude = 1, total = 0;
    int period = basePeriod;
    for (int o = 0; o < octaves; o++) {
        sum += amplitude * periodicNoise(u * period, v * period, period, seed + uint64_t(o));
        total += amplitude;
        amplitude *= 0.5;
        period *= 2;
    }
    return sum / total;
}

// ---------------------------------------------------------------------------------------------
// Grass. Every ground tile shows the whole picture once and the tiles abut, so everything wraps:
// the noise lattices repeat across the picture and blades that cross an edge carry on at the
// opposite edge.

Image drawGrass() {
    const int n = 256;
    Image img(n, n, {0, 0, 0});
    for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++) {
            double u = double(x) / n, v = double(y) / n;
            double patches = tileFbm(u, v, 4, 4, 101);
            double dry = tileFbm(u, v, 3, 3, 202);
            double grain = periodicNoise(u * 128, v * 128, 128, 303);
            Color c = mix({52, 104, 32}, {88, 146, 46}, smoothstep(0.25, 0.75, patches));
            c = mix(c, {126, 132, 56}, 0.4 * smoothstep(0.58, 0.8, dry));
            img.at(x, y) = scale(c, 0.78 + 0.36 * grain);
        }
    }
    Rng rng{0x6a09e667f3bcc908ull};
    for (int i = 0; i < 11000; i++) {
        double x0 = rng.range(0, n), y0 = rng.range(0, n);
        double angle = rng.range(0, 2 * kPi);
        double length = rng.range(3, 10);
        double tone = rng.next();
        Color blade = tone < 0.55 ? scale(Color{108, 172, 62}, rng.range(0.85, 1.15))
                                  : scale(Color{30, 72, 20}, rng.range(0.8, 1.2));
        double dx = std::cos(angle), dy = std::sin(angle);
        int steps = int(length * 2);
        for (int k = 0; k <= steps; k++) {
            double along = 0.5 * k;
            double weight = 0.85 * (1 - 0.6 * double(k) / steps);
            int x = int(std::floor(x0 + dx * along)), y = int(std::floor(y0 + dy * along));
            Color& p = img.wrapped(x, y);
            p = mix(p, blade, weight);
        }
    }
    return img;
}

// ---------------------------------------------------------------------------------------------
// Wall. Each wall segment shows the picture on its side: its x axis (s) runs up the wall from the
// foot, its y axis (t) along the wall, and neighbouring segments meet at t = 1 / t = 0. So the
// brick courses are columns of the picture, the bond repeats along y, and the foot of the wall is
// the picture's left edge.

Image drawWall() {
    const int w = 128, h = 256;
    const int course = 16, brick = 32;
    const Color mortar{176, 170, 158};
    Image img(w, h, mortar);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            double grain = periodicNoise(x / 2.0, y / 2.0, 128, 404) - 0.5;
            double speckle = hash01(405, x, y) - 0.5;
            int row = x / course;   // course number, counted up from the foot
            int up = x % course;    // height within the course
            Color c;
            if (row == 0 || row == w / course - 1) {
                // Plinth at the foot and coping on top: long dressed stones.
                bool coping = row != 0;
                int len = 64, shift = coping ? 0 : 32;
                int along = wrapIndex(y + shift, len);
                int stone = wrapIndex(y + shift, h) / len;
                // The plinth has no bed joint on top: the brick course above brings its own.
                bool joint = along < 2 || (coping && up < 2);
                Color stoneColor = coping ? Color{172, 168, 158} : Color{98, 94, 90};
                stoneColor = scale(stoneColor, 0.92 + 0.16 * hash01(coping ? 406 : 407, stone, 0));
                if (joint)
                    c = scale(mortar, coping ? 0.8 : 0.9);
                else if (coping && up < 4)
                    c = scale(stoneColor, 0.6);  // the shadow under the coping's overhang
                else
                    c = scale(stoneColor, 1 + 0.12 * grain + 0.1 * speckle);
            } else {
                int shift = (row % 2) * (brick / 2);
                int along = wrapIndex(y + shift, brick);
                int index = wrapIndex(y + shift, h) / brick;
                if (up < 2 || along < 2) {
                    c = scale(mortar, 0.95 + 0.15 * speckle);
                } else {
                    double pick = hash01(408, row, index);
                    Color base = pick < 0.2   ? Color{124, 56, 42}
                                 : pick < 0.7 ? Color{162, 76, 52}
                                              : Color{184, 98, 62};
                    base = scale(base, 0.92 + 0.16 * hash01(409, row, index));
                    // Lit from above: the top edge of each brick catches light, the foot is shaded.
                    double bevel = up == course - 1 ? 1.12 : up == 2 ? 0.82 : 1.0;
                    c = scale(base, bevel * (1 + 0.18 * grain + 0.12 * speckle));
                }
            }
            img.at(x, y) = c;
        }
    }
    return img;
}

// ---------------------------------------------------------------------------------------------
// Car sheet. The car's textured patches cut these regions out of it:
//   cabin walls (all four)   s 0.48..1.0,  t 0.698..0.85
//   front face               s 0.65..0.81, t 0.5..0.7
//   front corner faces       s 0.45..0.55, t 0.5..0.7
//   rear corner faces        s 0.45..0.55, t 0.35..0.452
// and every face without a patch shows the single texel at (0.55, 0.452) times the body colour
// (0.4, 0.1, 0.1). That texel and a few around it are white, so the body comes out deep red; the
// patches show the sheet as it is, so where they show paint they use that same deep red.

const int kSheet = 512;
const Color kPaint{102, 25, 25};
const Color kWhite{255, 255, 255};

struct Vec2 {
    double s, t;
};
struct Vec3 {
    double x, y, z;
};

// A four-vertex polygon is drawn as the triangles (0, 1, 2) and (0, 2, 3), each with its texture
// coordinates spread affinely over it. This is the car-frame point that shows the texel at
// (s, t); texels just outside the patch are extrapolated from the nearer triangle.
Vec3 patchPoint(const Vec2 tex[4], const Vec3 pos[4], double s, double t) {
    Vec3 best{0, 0, 0};
    double bestInside = -1e9;
    for (int tri = 0; tri < 2; tri++) {
        const int i0 = 0, i1 = tri + 1, i2 = tri + 2;
        double e1s = tex[i1].s - tex[i0].s, e1t = tex[i1].t - tex[i0].t;
        double e2s = tex[i2].s - tex[i0].s, e2t = tex[i2].t - tex[i0].t;
        double ps = s - tex[i0].s, pt = t - tex[i0].t;
        double det = e1s * e2t - e2s * e1t;
        double a = (ps * e2t - e2s * pt) / det;
        double b = (e1s * pt - ps * e1t) / det;
        double inside = std::min({a, b, 1 - a - b});
        if (inside > bestInside) {
            bestInside = inside;
            best = {pos[i0].x + a * (pos[i1].x - pos[i0].x) + b * (pos[i2].x - pos[i0].x),
                    pos[i0].y + a * (pos[i1].y - pos[i0].y) + b * (pos[i2].y - pos[i0].y),
                    pos[i0].z + a * (pos[i1].z - pos[i0].z) + b * (pos[i2].z - pos[i0].z)};
        }
    }
    return best;
}

// Bumpers are polished metal: a bright band over a darker reflection. k runs 0..1 up the band.
Color chrome(double k) {
    const Color dark{88, 90, 96}, light{236, 238, 242};
    double glow = std::exp(-std::pow((k - 0.68) / 0.22, 2));
    return mix(mix(dark, Color{150, 152, 158}, k), light, glow);
}

const double kBumperTop = -0.16;  // car-frame height of the top of the bumpers

Color bumperAt(double y) { return chrome(clamp01((y + 0.25) / (kBumperTop + 0.25))); }

// The front face (x = 1) in car-frame coordinates: y from -0.25 to 0.25; it is 0.9 wide at the
// bottom and 0.5 at the top. The design is symmetric in z.
Color frontAt(double y, double z) {
    double az = std::fabs(z);
    // Licence plate on the bumper.
    if (az < 0.09 && y > -0.237 && y < -0.173) {
        if (az > 0.082 || y < -0.231 || y > -0.179)
            return {30, 30, 34};
        // A row of dark characters.
        double cell = std::fmod(z + 0.09, 0.03);
        bool glyph = cell > 0.007 && cell < 0.023 && y > -0.224 && y < -0.186 && az < 0.075;
        return glyph ? Color{40, 40, 48} : Color{232, 232, 220};
    }
    if (y < kBumperTop)
        return bumperAt(y);
    // Grille: chrome surround, dark inside with horizontal bars.
    const double gTop = 0.1, gBottom = -0.13, gHalf = 0.16, frame = 0.014;
    if (az < gHalf && y > gBottom && y < gTop) {
        if (az > gHalf - frame || y < gBottom + frame || y > gTop - frame)
            return chrome(0.7);
        double bar = std::fmod(y - gBottom - frame, 0.034);
        return bar < 0.011 ? chrome(0.55) : Color{22, 22, 26};
    }
    // Round headlights with a chrome ring.
    double d = std::hypot(az - 0.245, y - 0.06);
    if (d < 0.066) {
        if (d > 0.053)
            return chrome(0.75);
        return mix(Color{246, 236, 190}, kWhite, 1 - d / 0.053);
    }
    // Amber indicators under the headlights.
    if (az > 0.2 && az < 0.3 && y > -0.125 && y < -0.08) {
        if (az < 0.206 || az > 0.294 || y < -0.119 || y > -0.086)
            return {40, 24, 10};
        return {255, 156, 24};
    }
    return kPaint;
}

void paintRegion(Image& img, double s0, double s1, double t0, double t1,
                 Color (*paint)(double s, double t)) {
    for (int y = int(t0 * kSheet); y <= int(t1 * kSheet) && y < kSheet; y++)
        for (int x = int(s0 * kSheet); x <= int(s1 * kSheet) && x < kSheet; x++)
            img.at(x, y) = paint((x + 0.5) / kSheet, (y + 0.5) / kSheet);
}

Color frontPatch(double s, double t) {
    // Vertices 2, 3, 11, 10 of the car with their texture coordinates: from the front the car's
    // right (+z) lies at the low s side.
    static const Vec2 tex[4] = {{0.8, 0.5}, {0.65, 0.5}, {0.65, 0.7}, {0.81, 0.7}};
    static const Vec3 pos[4] = {
        {1, -0.25, -0.45}, {1, -0.25, 0.45}, {1, 0.25, 0.25}, {1, 0.25, -0.25}};
    Vec3 p = patchPoint(tex, pos, s, t);
    return frontAt(p.y, p.z);
}

// The front corner faces: u runs from the side (0) to the front face (1), v from the foot (0) to
// the top (1). The left and right corners split their quads along different diagonals, so their
// pictures differ by a shear; only height bands and a small lamp are drawn here, which survive it.
Color frontCornerPatch(double s, double t) {
    double u = (s - 0.45) / 0.1, v = (t - 0.5) / 0.2;
    double y = -0.25 + 0.5 * v;
    if (y < kBumperTop)
        return bumperAt(y);
    if (u > 0.6 && u < 0.94 && v > 0.53 && v < 0.65) {
        if (u < 0.64 || u > 0.9 || v < 0.55 || v > 0.63)
            return {40, 24, 10};
        return {255, 156, 24};
    }
    return kPaint;
}

// The rear corner faces carry their texture twisted: s flips between the bottom and the top of the
// face. Height still maps straight to t on both of their triangles, so the tail lights are
// horizontal bands that depend on t alone.
Color tailPatch(double, double t) {
    double v = (t - 0.35) / 0.102;
    double y = -0.25 + 0.5 * v;
    if (y < kBumperTop)
        return bumperAt(y);
    if (v > 0.3 && v < 0.84) {
        if (v < 0.35 || v > 0.79)
            return {70, 8, 8};
        int row = int(t * kSheet);
        double core = std::exp(-std::pow((v - 0.57) / 0.14, 2));
        Color lens = mix(Color{196, 18, 14}, Color{255, 90, 70}, core);
        return row % 4 == 0 ? scale(lens, 0.82) : lens;
    }
    if (v > 0.9)
        return kWhite;  // chrome strip; it reaches the body-colour texel at the corner
    return kPaint;
}

// The cabin walls all show this one region, always seen mirrored (s falls to the viewer's right),
// with the roof at t = 0.85, and on the two sides the front lies at s = 1.0 on one and at s = 0.48
// on the other. So the design is symmetric in s: pillars at both ends around one sweep of glass.
// A centre pillar would be a line across the quad's diagonal, which the two triangles bend into a
// chevron (one way on the left side, the other way on the right), so there is none.
Color cabinPatch(double s, double t) {
    double u = (s - 0.48) / 0.52, v = (t - 0.698) / 0.152;
    double au = std::fabs(u - 0.5);  // 0 in the middle, 0.5 at the outer ends
    const double sill = 0.17, roof = 0.87, outer = 0.43;
    // Distances from the window opening's edges, in pixels of the sheet, with rounded corners.
    double edgeX = (outer - au) * 0.52 * kSheet;
    double edgeY = std::min(v - sill, roof - v) * 0.152 * kSheet;
    const double radius = 6;
    double inset;  // distance into the window opening, negative outside it
    if (edgeX < radius && edgeY < radius)
        inset = radius - std::hypot(radius - edgeX, radius - edgeY);
    else
        inset = std::min(edgeX, edgeY);
    if (inset < 0) {
        // Chrome belt line along the foot of the windows.
        if (v > sill - 0.06 && v < sill - 0.02)
            return chrome(0.7);
        return kPaint;
    }
    if (inset < 1.5)
        return {16, 16, 18};  // rubber seal
    // Glass: dark below, sky reflected higher up, a soft diagonal glint.
    Color glass = mix(Color{34, 44, 60}, Color{112, 136, 164}, smoothstep(0.2, 1.0, v));
    double glint = std::exp(-std::pow(((u - 0.5) * 3.4 + v - 0.55) / 0.12, 2));
    return mix(glass, Color{200, 214, 230}, 0.45 * glint);
}

Image drawCar() {
    Image img(kSheet, kSheet, kPaint);
    paintRegion(img, 0.65, 0.81, 0.5, 0.7, frontPatch);
    paintRegion(img, 0.45, 0.55, 0.5, 0.7, frontCornerPatch);
    paintRegion(img, 0.45, 0.55, 0.35, 0.452, tailPatch);
    paintRegion(img, 0.48, 1.0, 0.698, 0.85, cabinPatch);
    // The body texel and a margin around it: nearest filtering reads texel floor(s * 512, t * 512).
    const int bx = int(0.55 * kSheet), by = int(0.452 * kSheet);
    for (int y = by - 3; y <= by + 3; y++)
        for (int x = bx - 3; x <= bx + 3; x++)
            img.at(x, y) = kWhite;
    return img;
}

}  // namespace

const char kUsage[] =
    "usage: make_textures <outdir>\n"
    "Draws grass.bmp, Wall.bmp and car.bmp into <outdir>, a directory that must exist.\n";

int main(int argc, char** argv) {
    const std::string arg = argc == 2 ? argv[1] : "";
    if (arg == "--help" || arg == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Anything else that looks like an option is a mistake, not a directory (write ./-x for that).
    if (argc != 2 || arg.empty() || arg[0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(arg, ec)) {
        std::fprintf(stderr, "make_textures: %s: %s\n", arg.c_str(),
                     ec ? ec.message().c_str() : "not a directory");
        return 1;
    }
    const std::string dir = arg + "/";
    struct {
        const char* name;
        Image image;
    } outputs[] = {{"grass.bmp", drawGrass()}, {"Wall.bmp", drawWall()}, {"car.bmp", drawCar()}};
    for (const auto& out : outputs) {
        errno = 0;
        if (!writeBMP(dir + out.name, out.image)) {
            std::fprintf(stderr, "make_textures: cannot write %s%s: %s\n", dir.c_str(), out.name,
                         errno ? std::strerror(errno) : "write error");
            return 1;
        }
    }
    return 0;
}
