// Draws the skin bitmaps and the program icon pixel by pixel and writes them as a C++ source of
// byte arrays (BMP and ICO files), so the pictures are made the same way on every build.
//   image_generator <output.cpp> [folder for the .bmp/.ico files]
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

constexpr Rgb kBand{0, 91, 144};        // the skin's blue
constexpr Rgb kHover{20, 113, 167};     // filled button under the mouse
constexpr Rgb kPressed{9, 65, 98};      // filled button pressed
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kHoverFace{243, 251, 255};
constexpr Rgb kHoverEdge{5, 136, 213};
constexpr Rgb kPressedFace{234, 248, 255};
constexpr Rgb kSeparator{125, 175, 181};
constexpr Rgb kShadow{8, 8, 8};

class Canvas {
 public:
  Canvas(int w, int h, Rgb fill) : m_w(w), m_h(h), m_px(static_cast<std::size_t>(w) * h, fill) {}
  int W() const { return m_w; }
  int H() const { return m_h; }
  void Set(int x, int y, Rgb c) {
    if (x >= 0 && y >= 0 && x < m_w && y < m_h) m_px[static_cast<std::size_t>(y) * m_w + x] = c;
  }
  Rgb At(int x, int y) const { return m_px[static_cast<std::size_t>(y) * m_w + x]; }
  void Fill(int x0, int y0, int x1, int y1, Rgb c) {  // inclusive corners
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) Set(x, y, c);
  }
  void Row(int y, Rgb c) { Fill(0, y, m_w - 1, y, c); }
  void Column(int x, Rgb c) { Fill(x, 0, x, m_h - 1, c); }

 private:
  int m_w, m_h;
  std::vector<Rgb> m_px;
};

void Put16(std::vector<std::uint8_t>& o, unsigned v) {
  o.push_back(v & 0xFF);
  o.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<std::uint8_t>& o, std::uint32_t v) {
  Put16(o, v & 0xFFFF);
  Put16(o, v >> 16);
}

// A 24-bit BMP file, rows bottom-up, each padded to four bytes.
std::vector<std::uint8_t> EncodeBmp(const Canvas& c) {
  const unsigned stride = (static_cast<unsigned>(c.W()) * 3 + 3) & ~3u;
  const unsigned imageSize = stride * static_cast<unsigned>(c.H());
  std::vector<std::uint8_t> o;
  o.push_back('B');
  o.push_back('M');
  Put32(o, 14 + 40 + imageSize);
  Put32(o, 0);
  Put32(o, 14 + 40);
  Put32(o, 40);
  Put32(o, static_cast<std::uint32_t>(c.W()));
  Put32(o, static_cast<std::uint32_t>(c.H()));
  Put16(o, 1);
  Put16(o, 24);
  Put32(o, 0);
  Put32(o, imageSize);
  Put32(o, 2835);
  Put32(o, 2835);
  Put32(o, 0);
  Put32(o, 0);
  for (int y = c.H() - 1; y >= 0; --y) {
    unsigned written = 0;
    for (int x = 0; x < c.W(); ++x) {
      Rgb p = c.At(x, y);
      o.push_back(p.b);
      o.push_back(p.g);
      o.push_back(p.r);
      written += 3;
    }
    for (; written < stride; ++written) o.push_back(0);
  }
  return o;
}

// ---- button pieces (5 x 35) ----------------------------------------------------------------

Canvas Piece(Rgb face) { return Canvas(5, 35, face); }

Canvas FilledPressed() {
  Canvas c = Piece(kPressed);
  c.Row(0, kWhite);
  c.Row(34, kWhite);
  return c;
}

// Outlined pieces: `left`/`right` put the edge colour in the first/last column.
Canvas Outlined(Rgb face, Rgb edge, bool left, bool right) {
  Canvas c = Piece(face);
  c.Row(0, edge);
  c.Row(34, edge);
  if (left) c.Column(0, edge);
  if (right) c.Column(4, edge);
  return c;
}

// Pressed outlined pieces: a frame one pixel inside a white margin.
Canvas OutlinedPressed(bool left, bool right) {
  Canvas c = Piece(kPressedFace);
  c.Row(0, kWhite);
  c.Row(34, kWhite);
  c.Fill(0, 1, 4, 1, kBand);
  c.Fill(0, 33, 4, 33, kBand);
  if (left) {
    c.Column(0, kWhite);
    c.Fill(1, 1, 1, 33, kBand);
  }
  if (right) {
    c.Column(4, kWhite);
    c.Fill(3, 1, 3, 33, kBand);
  }
  return c;
}

// ---- window backgrounds --------------------------------------------------------------------

// The skin of every window: the blue title band (rows 0-31), a white line and a soft shadow under
// it, a white panel with a separator line above the buttons, a blue frame and a dark right edge.
Canvas Background(int w, int h) {
  Canvas c(w, h, kWhite);
  c.Fill(0, 0, w - 1, 31, kBand);
  c.Row(32, kWhite);
  for (int i = 0; i < 8; ++i) {  // rows 33-40: 232 to 254
    auto v = static_cast<std::uint8_t>(232 + (22 * i + 3) / 7);
    c.Fill(3, 33 + i, w - 4, 33 + i, Rgb{v, v, v});
  }
  c.Fill(3, h - 54, w - 4, h - 54, kSeparator);
  c.Fill(0, h - 3, w - 1, h - 1, kBand);
  c.Fill(0, 0, 2, h - 1, kBand);
  c.Fill(w - 3, 0, w - 2, h - 1, kBand);
  c.Column(w - 1, kShadow);
  return c;
}

// ---- logo (99 x 12): the program's name in white on the band colour --------------------------

struct Glyph {
  char ch;
  std::vector<const char*> rows;  // 8 rows of x-height, then descender rows
};

const std::vector<Glyph>& Glyphs() {
  static const std::vector<Glyph> glyphs = {
      {'p', {"#####.", "##..##", "##..##", "##..##", "##..##", "##..##", "#####.", "##....", "##....", "##...."}},
      {'e', {".####.", "##..##", "##..##", "######", "##....", "##....", "##...#", ".####."}},
      {'m', {"#########.", "##..##..##", "##..##..##", "##..##..##", "##..##..##", "##..##..##",
             "##..##..##", "##..##..##"}},
      {'o', {".####.", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", ".####."}},
      {'c', {".#####", "##....", "##....", "##....", "##....", "##....", "##....", ".#####"}},
      {'r', {"##.###", "####..", "##....", "##....", "##....", "##....", "##....", "##...."}},
      {'v', {"##..##", "##..##", "##..##", "##..##", "##..##", ".####.", ".####.", "..##.."}},
      {'a', {".####.", "....##", "....##", ".#####", "##..##", "##..##", "##..##", ".#####"}},
      {'n', {"#####.", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##"}},
  };
  return glyphs;
}

const Glyph* Find(char ch) {
  for (const Glyph& g : Glyphs())
    if (g.ch == ch) return &g;
  return nullptr;
}

int TextWidth(const std::string& text) {
  int w = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Glyph* g = Find(text[i]);
    w += g ? static_cast<int>(std::string(g->rows[0]).size()) : 4;
    if (i + 1 < text.size() && g && Find(text[i + 1])) w += 1;
  }
  return w;
}

Canvas Logo() {
  const std::string name = "pemo corvane";
  Canvas c(99, 12, kBand);
  int x = (99 - TextWidth(name)) / 2;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const Glyph* g = Find(name[i]);
    if (!g) {
      x += 4;
      continue;
    }
    for (std::size_t row = 0; row < g->rows.size(); ++row) {
      std::string bits = g->rows[row];
      for (std::size_t col = 0; col < bits.size(); ++col) {
        if (bits[col] == '#') c.Set(x + static_cast<int>(col), 1 + static_cast<int>(row), kWhite);
      }
    }
    x += static_cast<int>(std::string(g->rows[0]).size());
    if (i + 1 < name.size() && Find(name[i + 1])) x += 1;
  }
  return c;
}

// ---- icon: a blue rounded square with a white arrow into a tray ------------------------------

struct Rgba {
  std::uint8_t r, g, b, a;
};

std::vector<Rgba> IconPixels(int n) {
  std::vector<Rgba> px(static_cast<std::size_t>(n) * n, Rgba{0, 0, 0, 0});
  auto set = [&](int x, int y, Rgba c) {
    if (x >= 0 && y >= 0 && x < n && y < n) px[static_cast<std::size_t>(y) * n + x] = c;
  };
  const int r = n / 6;  // corner radius
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      int cx = x < r ? r - x : (x >= n - r ? x - (n - r - 1) : 0);
      int cy = y < r ? r - y : (y >= n - r ? y - (n - r - 1) : 0);
      if (cx * cx + cy * cy <= r * r) set(x, y, Rgba{kBand.r, kBand.g, kBand.b, 255});
    }
  }
  const Rgba white{255, 255, 255, 255};
  const int u = n / 16;  // one unit: 2 pixels at 32, 1 at 16
  for (int y = 3 * u; y < 9 * u; ++y)
    for (int x = 7 * u; x < 9 * u; ++x) set(x, y, white);  // shaft
  for (int i = 0; i < 4 * u; ++i)
    for (int x = 4 * u + i; x < 12 * u - i; ++x) set(x, 9 * u + i, white);  // head
  for (int x = 3 * u; x < 13 * u; ++x)
    for (int y = 13 * u; y < 14 * u; ++y) set(x, y, white);  // tray
  return px;
}

// An ICO file with 32 x 32 and 16 x 16 images of 32 bits per pixel (with their AND masks).
std::vector<std::uint8_t> EncodeIcon() {
  const int sizes[] = {32, 16};
  std::vector<std::vector<std::uint8_t>> images;
  for (int n : sizes) {
    std::vector<std::uint8_t> img;
    Put32(img, 40);
    Put32(img, static_cast<std::uint32_t>(n));
    Put32(img, static_cast<std::uint32_t>(2 * n));
    Put16(img, 1);
    Put16(img, 32);
    for (int i = 0; i < 6; ++i) Put32(img, 0);
    std::vector<Rgba> px = IconPixels(n);
    for (int y = n - 1; y >= 0; --y) {
      for (int x = 0; x < n; ++x) {
        Rgba p = px[static_cast<std::size_t>(y) * n + x];
        img.push_back(p.b);
        img.push_back(p.g);
        img.push_back(p.r);
        img.push_back(p.a);
      }
    }
    const int maskStride = ((n + 31) / 32) * 4;
    for (int y = n - 1; y >= 0; --y) {
      std::vector<std::uint8_t> row(static_cast<std::size_t>(maskStride), 0);
      for (int x = 0; x < n; ++x) {
        if (px[static_cast<std::size_t>(y) * n + x].a == 0) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
      img.insert(img.end(), row.begin(), row.end());
    }
    images.push_back(std::move(img));
  }
  std::vector<std::uint8_t> o;
  Put16(o, 0);
  Put16(o, 1);
  Put16(o, static_cast<unsigned>(images.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    o.push_back(static_cast<std::uint8_t>(sizes[i]));
    o.push_back(static_cast<std::uint8_t>(sizes[i]));
    o.push_back(0);
    o.push_back(0);
    Put16(o, 1);
    Put16(o, 32);
    Put32(o, static_cast<std::uint32_t>(images[i].size()));
    Put32(o, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& img : images) o.insert(o.end(), img.begin(), img.end());
  return o;
}

struct Resource {
  unsigned id;
  std::vector<std::uint8_t> bytes;
};

void WriteArray(std::ofstream& out, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  out << "const unsigned char " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n   ";
    out << ' ' << static_cast<unsigned>(bytes[i]) << ',';
  }
  out << "\n};\n";
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output.cpp> [folder for image files]\n", argv[0]);
    return 2;
  }
  const std::vector<Resource> bitmaps = {
      {145, EncodeBmp(Logo())},
      {146, EncodeBmp(Piece(kBand))},
      {147, EncodeBmp(Piece(kHover))},
      {148, EncodeBmp(FilledPressed())},
      {149, EncodeBmp(Background(450, 308))},
      {150, EncodeBmp(Background(500, 175))},
      {151, EncodeBmp(Background(320, 180))},
      {152, EncodeBmp(OutlinedPressed(true, false))},
      {153, EncodeBmp(Outlined(kHoverFace, kHoverEdge, true, false))},
      {154, EncodeBmp(Outlined(kWhite, kBand, true, false))},
      {155, EncodeBmp(Outlined(kWhite, kBand, false, false))},
      {156, EncodeBmp(Outlined(kWhite, kBand, false, true))},
      {157, EncodeBmp(Outlined(kHoverFace, kHoverEdge, false, false))},
      {158, EncodeBmp(Outlined(kHoverFace, kHoverEdge, false, true))},
      {159, EncodeBmp(OutlinedPressed(false, false))},
      {160, EncodeBmp(OutlinedPressed(false, true))},
  };
  const std::vector<Resource> icons = {{128, EncodeIcon()}};

  std::ofstream out(argv[1]);
  out << "// Generated by res/image_generator.cpp; do not edit.\n"
         "#include \"res/resources.h\"\n\nnamespace res {\nnamespace {\n\n";
  for (const Resource& r : bitmaps) WriteArray(out, "kBitmap" + std::to_string(r.id), r.bytes);
  for (const Resource& r : icons) WriteArray(out, "kIcon" + std::to_string(r.id), r.bytes);
  out << "\nconst platform::ui::BinaryResource kBitmaps[] = {\n";
  for (const Resource& r : bitmaps)
    out << "    {" << r.id << ", kBitmap" << r.id << ", sizeof(kBitmap" << r.id << ")},\n";
  out << "};\n\nconst platform::ui::BinaryResource kIcons[] = {\n";
  for (const Resource& r : icons) out << "    {" << r.id << ", kIcon" << r.id << ", sizeof(kIcon" << r.id << ")},\n";
  out << "};\n\n}  // namespace\n\n"
         "std::span<const platform::ui::BinaryResource> Bitmaps() { return kBitmaps; }\n"
         "std::span<const platform::ui::BinaryResource> Icons() { return kIcons; }\n\n"
         "}  // namespace res\n";
  if (!out) return 1;

  if (argc > 2) {
    const std::string dir = argv[2];
    for (const Resource& r : bitmaps)
      if (!WriteFile(dir + "/" + std::to_string(r.id) + ".bmp", r.bytes)) return 1;
    for (const Resource& r : icons)
      if (!WriteFile(dir + "/" + std::to_string(r.id) + ".ico", r.bytes)) return 1;
  }
  return 0;
}
