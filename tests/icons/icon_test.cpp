// Layout tests of the two built icon files (the script-file icon and the setup
// program icon): every byte of the header, directory and image headers is
// checked against the fixed layout, and then the system loads each icon, from
// the file as the shell does for "DefaultIcon" and from the directory the way
// a resource group is resolved, so a file that only looks right is caught too.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<unsigned char>;

// Directory order: entry i of each file must hold an image of kSizes[i] pixels. The indexes used
// further down, such as 4 for 64 px and 8 for 256 px, depend on this order, and the 256 px image
// must stay the one checked as PNG.
const int kSizes[9] = {16, 24, 32, 48, 64, 72, 96, 128, 256};
const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct IconFile {
    const char* name;
    const char* path;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter of a
// failing test; without it the struct would be shown as raw bytes.
void PrintTo(const IconFile& f, std::ostream* os) { *os << f.name << " (" << f.path << ")"; }

const IconFile kIconFiles[] = {
    {"file", ZEMBRA_FILE_ICO_PATH},
    {"setup", ZEMBRA_SETUP_ICO_PATH},
};

Bytes read_file(const char* path)
{
    Bytes data;
    // Binary mode matters on Windows: text mode would turn CR LF into LF and stop at a 0x1A byte,
    // and both occur in the PNG signature.
    FILE* f = fopen(path, "rb");
    // A file that cannot be opened gives the same empty result as an empty one, so callers check
    // for empty data only.
    if (!f)
        return data;
    unsigned char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    fclose(f);
    return data;
}

// Little-endian, as ICO and BMP fields are stored: bytes 20 00 give 32. There is no bounds check
// here or in the two readers below, so the caller must already know that the bytes exist.
unsigned u16(const Bytes& d, size_t at) { return d[at] | d[at + 1] << 8; }
uint32_t u32(const Bytes& d, size_t at) { return u16(d, at) | uint32_t(u16(d, at + 2)) << 16; }
// Big-endian, for PNG chunk lengths, dimensions and CRCs. The first byte is widened to unsigned
// before the shift by 24, since shifting it as an int could reach the sign bit.
uint32_t be32(const Bytes& d, size_t at)
{
    return uint32_t(d[at]) << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3];
}

// The CRC-32 that PNG uses, computed bit by bit without a table, low bit first.
uint32_t crc32(const unsigned char* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// The arguments all arrive as long, so each conversion in the format must be %ld; unused trailing
// arguments are ignored. Text beyond 199 characters is cut off.
std::string fmt(const char* format, long a = 0, long b = 0, long c = 0)
{
    char buf[200];
    snprintf(buf, sizeof buf, format, a, b, c);
    return buf;
}

// Bytes in one row of the 1-bit AND mask, padded to a multiple of four: 16 px gives 4, 48 px gives
// 8 (two bytes of padding) and 72 px gives 12.
size_t mask_stride(int size) { return size_t((size + 31) / 32) * 4; }

// --- The layout checker: one message per fault, empty when the file is right.

void bmp_faults(const Bytes& d, size_t at, size_t len, int s, std::vector<std::string>& out)
{
    size_t pixels = size_t(s) * s * 4;
    // Header, 32-bit pixels, then mask. For 16 px that is 40 + 1024 + 4 * 16 = 1128 bytes.
    size_t want = 40 + pixels + mask_stride(s) * s;
    // The reads below go by s and not by len, so a wrong length must end the check here; otherwise
    // they could run into the next image or past the buffer.
    if (len != want) {
        out.push_back(fmt("%ld px: image is %ld bytes, not %ld", s, long(len), long(want)));
        return;
    }
    if (u32(d, at) != 40)
        out.push_back(fmt("%ld px: header size %ld, not 40", s, u32(d, at)));
    if (int32_t(u32(d, at + 4)) != s)
        out.push_back(fmt("%ld px: biWidth %ld", s, int32_t(u32(d, at + 4))));
    // In an icon biHeight counts the colour rows and the mask rows together, so a 16 px image says
    // 32.
    if (int32_t(u32(d, at + 8)) != 2 * s)
        out.push_back(fmt("%ld px: biHeight %ld, not twice the height", s, int32_t(u32(d, at + 8))));
    if (u16(d, at + 12) != 1)
        out.push_back(fmt("%ld px: biPlanes %ld", s, u16(d, at + 12)));
    if (u16(d, at + 14) != 32)
        out.push_back(fmt("%ld px: biBitCount %ld", s, u16(d, at + 14)));
    if (u32(d, at + 16) != 0)
        out.push_back(fmt("%ld px: biCompression %ld, not BI_RGB", s, u32(d, at + 16)));

    // A 32-bit BI_RGB image has no palette, so the pixels start right after the 40-byte header and
    // the mask follows them directly.
    size_t px = at + 40, mask = px + pixels;
    long disagree = 0, opaque = 0;
    for (int y = 0; y < s; ++y) {
        for (int x = 0; x < s; ++x) {
            int alpha = d[px + (size_t(y) * s + x) * 4 + 3];
            // The leftmost pixel is the highest bit of a mask byte: x = 10 is read from byte 1 of
            // the row, shifted right by 5.
            int bit = d[mask + y * mask_stride(s) + x / 8] >> (7 - x % 8) & 1;
            // The mask bit must be 1 exactly where alpha is 0. A partly transparent pixel counts
            // as drawn and needs a 0 bit.
            disagree += bit != (alpha == 0);
            opaque += alpha == 255;
        }
    }
    if (disagree)
        out.push_back(fmt("%ld px: %ld AND mask bits disagree with alpha 0", s, disagree));
    if (opaque == 0)
        out.push_back(fmt("%ld px: no opaque pixel", s));
    // Rows are bottom-up; the four corners are background in both artworks.
    size_t last = size_t(s) - 1;
    // Indexes into the pixel array; for 16 px they are 0, 15, 240 and 255, with 0 being the bottom
    // left corner.
    size_t corners[4] = {0, last, last * s, last * s + last};
    for (size_t c : corners)
        if (d[px + c * 4 + 3] != 0)
            out.push_back(fmt("%ld px: corner pixel %ld is not transparent", s, long(c)));
}

void png_faults(const Bytes& d, size_t at, size_t len, std::vector<std::string>& out)
{
    // The least that can hold the 8-byte signature, the 25-byte IHDR chunk (length 4, type 4, data
    // 13, CRC 4) and an empty 12-byte chunk. The length is tested first so that memcmp stays
    // inside the image.
    if (len < 8 + 25 + 12 || memcmp(&d[at], kPngSignature, 8) != 0) {
        out.push_back("256 px: no PNG signature");
        return;
    }
    size_t pos = at + 8, end = at + len;
    bool first = true, idat = false, iend = false;
    // A chunk takes 12 bytes besides its data, so this condition makes the length and type
    // readable. The walk stops after IEND, leaving pos just behind it.
    while (pos + 12 <= end && !iend) {
        uint32_t n = be32(d, pos);
        // Written as a subtraction because adding a huge n to pos could wrap where size_t is 32
        // bits. The loop condition keeps the right side from going below zero.
        if (n > end - pos - 12) {
            out.push_back("256 px: PNG chunk runs past the image");
            return;
        }
        std::string type(d.begin() + pos + 4, d.begin() + pos + 8);
        // The CRC covers the type and the data but not the length field, hence the start at pos +
        // 4 and the count n + 4.
        if (crc32(&d[pos + 4], n + 4) != be32(d, pos + 8 + n))
            out.push_back("256 px: bad CRC in PNG chunk " + type);
        if (first) {
            // Returning on a wrong length also guarantees the 13 data bytes that are read next.
            if (type != "IHDR" || n != 13) {
                out.push_back("256 px: PNG does not start with IHDR");
                return;
            }
            size_t h = pos + 8;
            if (be32(d, h) != 256 || be32(d, h + 4) != 256)
                out.push_back(fmt("256 px: PNG is %ldx%ld", be32(d, h), be32(d, h + 4)));
            if (d[h + 8] != 8 || d[h + 9] != 6)
                out.push_back(fmt("256 px: PNG bit depth %ld colour type %ld, not 8 and 6 (RGBA)",
                                  d[h + 8], d[h + 9]));
            if (d[h + 10] != 0 || d[h + 11] != 0 || d[h + 12] != 0)
                out.push_back("256 px: PNG compression, filter or interlace not 0");
        }
        idat = idat || type == "IDAT";
        iend = type == "IEND";
        first = false;
        pos += 12 + n;
    }
    if (!idat)
        out.push_back("256 px: PNG has no IDAT");
    // pos differs from end when bytes follow IEND and also when a remainder too short for a chunk
    // stopped the walk.
    if (!iend || pos != end)
        out.push_back("256 px: PNG does not end with IEND at the end of the image");
}

std::vector<std::string> layout_faults(const Bytes& d)
{
    std::vector<std::string> out;
    // 150 = 6 bytes of header + 9 entries of 16 bytes. Below that the directory reads would leave
    // the buffer.
    if (d.size() < 150) {
        out.push_back(fmt("file is %ld bytes, shorter than header and directory", long(d.size())));
        return out;
    }
    if (u16(d, 0) != 0 || u16(d, 2) != 1 || u16(d, 4) != 9) {
        out.push_back(fmt("header %ld %ld %ld, not 0 1 9", u16(d, 0), u16(d, 2), u16(d, 4)));
        return out;
    }
    // Images must lie back to back in directory order, the first directly behind the directory.
    // next is where the coming image has to start, and it never exceeds the file size.
    size_t next = 150;
    for (int i = 0; i < 9; ++i) {
        size_t e = 6 + 16 * i;
        int s = kSizes[i];
        // The width and height fields are one byte each, so 256 cannot be stored and is written as
        // 0.
        int dim = s == 256 ? 0 : s;
        if (d[e] != dim || d[e + 1] != dim)
            out.push_back(fmt("entry %ld: %ldx%ld", i + 1, d[e], d[e + 1]));
        if (d[e + 2] != 0 || d[e + 3] != 0)
            out.push_back(fmt("entry %ld: colour count %ld reserved %ld", i + 1, d[e + 2], d[e + 3]));
        if (u16(d, e + 4) != 1 || u16(d, e + 6) != 32)
            out.push_back(fmt("entry %ld: planes %ld bit count %ld", i + 1, u16(d, e + 4), u16(d, e + 6)));
        size_t len = u32(d, e + 8), at = u32(d, e + 12);
        // This check must come before the length check: once at equals next it is within the file,
        // so d.size() - at cannot wrap. It returns because the later offsets can no longer be
        // judged.
        if (at != next) {
            out.push_back(fmt("entry %ld: offset %ld, not %ld", i + 1, long(at), long(next)));
            return out;
        }
        // Both image checkers rely on this bound, as they read from d without comparing against
        // its size.
        if (len == 0 || len > d.size() - at) {
            out.push_back(fmt("entry %ld: %ld bytes at %ld run past the end", i + 1, long(len), long(at)));
            return out;
        }
        if (s == 256)
            png_faults(d, at, len, out);
        else
            bmp_faults(d, at, len, s, out);
        next = at + len;
    }
    // Catches bytes left over behind the last image.
    if (next != d.size())
        out.push_back(fmt("file is %ld bytes, the last image ends at %ld", long(d.size()), long(next)));
    return out;
}

std::string joined(const std::vector<std::string>& faults)
{
    std::string s;
    for (const std::string& f : faults)
        s += "\n  " + f;
    return s;
}

// --- Loading through the system.

// The icon drawn over white into a top-down 32-bit DIB, as 0xRRGGBB values.
std::vector<uint32_t> draw_on_white(HICON icon, int s)
{
    std::vector<uint32_t> out;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = s;
    // A negative height makes the DIB top-down, so p[0] is the top left pixel.
    bi.bmiHeader.biHeight = -s;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dc || !bmp || !bits) {
        if (bmp)
            DeleteObject(bmp);
        if (dc)
            DeleteDC(dc);
        return out;
    }
    // The previous bitmap is kept because it has to be selected back before bmp is deleted; a
    // bitmap should not be deleted while it is selected into a DC.
    HGDIOBJ old = SelectObject(dc, bmp);
    uint32_t* p = static_cast<uint32_t*>(bits);
    for (int i = 0; i < s * s; ++i)
        p[i] = 0xFFFFFF;
    // If drawing fails, out stays empty, and callers recognise the failure by its size.
    if (DrawIconEx(dc, 0, 0, icon, s, s, 0, nullptr, DI_NORMAL)) {
        // GDI may batch its calls, so the drawing has to be flushed before the pixel memory is
        // read directly.
        GdiFlush();
        // The top byte is dropped because drawing may leave an alpha value there, which would
        // upset comparisons with 0xFFFFFF.
        for (int i = 0; i < s * s; ++i)
            out.push_back(p[i] & 0xFFFFFF);
    }
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    return out;
}

// The BMP image of size s from the file, composed over white, top-down.
std::vector<uint32_t> expected_on_white(const Bytes& d, size_t at, int s)
{
    std::vector<uint32_t> out(size_t(s) * s);
    for (int y = 0; y < s; ++y) {
        for (int x = 0; x < s; ++x) {
            // The stored rows run bottom-up, so output row y comes from stored row s - 1 - y.
            const unsigned char* q = &d[at + 40 + (size_t(s - 1 - y) * s + x) * 4];
            uint32_t v = 0;
            // Each channel is blended with white by alpha, and the 127 rounds to the nearest
            // value: channel 100 at alpha 128 gives (12800 + 32385 + 127) / 255 = 177. Stored
            // order is blue, green, red, so shifting by 8 * k yields 0xRRGGBB.
            for (int k = 0; k < 3; ++k)
                v |= uint32_t((q[k] * q[3] + 255 * (255 - q[3]) + 127) / 255) << (8 * k);
            out[size_t(y) * s + x] = v;
        }
    }
    return out;
}

// Counts pixels in which some channel differs by more than 3, so small rounding differences in the
// system's blending pass. b must be at least as long as a.
long differing_pixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    long n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            int da = a[i] >> (8 * k) & 0xFF, db = b[i] >> (8 * k) & 0xFF;
            if (da - db > 3 || db - da > 3) {
                ++n;
                // One channel is enough; going on would count the same pixel more than once.
                break;
            }
        }
    }
    return n;
}

// An ASSERT that fails here leaves only this helper, so the calling test goes on and still
// destroys its icon.
void expect_icon_size(HICON icon, int s)
{
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bm = {};
    EXPECT_TRUE(info.fIcon);
    ASSERT_TRUE(info.hbmColor);
    GetObjectA(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, s);
    EXPECT_EQ(bm.bmHeight, s);
    // GetIconInfo creates new bitmaps that the caller owns; without these deletes each call would
    // leak GDI objects.
    DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
}

// What was drawn must be the file's own image: exactly for the bitmaps
// (colours, row order, alpha), and for the PNG a transparent corner around
// a substantial opaque drawing.
void expect_drawn(HICON icon, const Bytes& d, int index)
{
    int s = kSizes[index];
    std::vector<uint32_t> drawn = draw_on_white(icon, s);
    ASSERT_EQ(drawn.size(), size_t(s) * s) << "DrawIconEx failed";
    if (s < 256) {
        // Byte 12 of a directory entry holds the image offset, so the expected picture comes
        // straight from the file's pixels.
        EXPECT_EQ(differing_pixels(drawn, expected_on_white(d, u32(d, 6 + 16 * index + 12), s)), 0);
        return;
    }
    EXPECT_EQ(drawn[0], 0xFFFFFFu);
    EXPECT_EQ(drawn[size_t(s) * s - 1], 0xFFFFFFu);
    long coloured = 0;
    for (uint32_t v : drawn)
        coloured += v != 0xFFFFFF;
    // For 256 px this asks for more than 16384 of the 65536 pixels to be other than white. A blank
    // drawing would pass the corner checks but not this one.
    EXPECT_GT(coloured, s * s / 4);
}

// Holds no state; it only carries the parameter, so each TEST_P below runs once per entry of
// kIconFiles.
class IconFileTest : public ::testing::TestWithParam<IconFile> {};

TEST_P(IconFileTest, LayoutIsExact)
{
    Bytes d = read_file(GetParam().path);
    ASSERT_FALSE(d.empty()) << "cannot read " << GetParam().path;
    std::vector<std::string> faults = layout_faults(d);
    EXPECT_TRUE(faults.empty()) << GetParam().path << joined(faults);
}

// The shell loads "DefaultIcon" from the file and picks the image by size.
TEST_P(IconFileTest, SystemLoadsEachSizeFromTheFile)
{
    Bytes d = read_file(GetParam().path);
    // Later steps take offsets and lengths straight from the directory, so the test must stop
    // unless the layout is right.
    ASSERT_TRUE(d.size() > 150 && layout_faults(d).empty()) << "broken layout, see LayoutIsExact";
    const int picks[] = {0, 2, 3, 8};  // 16, 32, 48, 256
    for (int index : picks) {
        int s = kSizes[index];
        SCOPED_TRACE(s);
        HICON icon = static_cast<HICON>(
            LoadImageA(nullptr, GetParam().path, IMAGE_ICON, s, s, LR_LOADFROMFILE));
        ASSERT_TRUE(icon) << "LoadImageA error " << GetLastError();
        expect_icon_size(icon, s);
        expect_drawn(icon, d, index);
        // The icon was loaded without LR_SHARED, so it belongs to the test and has to be
        // destroyed.
        DestroyIcon(icon);
    }
}

// In the setup program the images become RT_ICON resources under a group
// directory of 14-byte entries: the system must pick each size's own image
// from that directory and build an icon from its bytes.
TEST_P(IconFileTest, SystemPicksAndBuildsEachImageAsAResource)
{
    Bytes d = read_file(GetParam().path);
    ASSERT_TRUE(d.size() > 150 && layout_faults(d).empty()) << "broken layout, see LayoutIsExact";
    // A group directory begins with the same 6 bytes as an icon file: reserved, type and count.
    Bytes group(d.begin(), d.begin() + 6);
    for (int i = 0; i < 9; ++i) {
        size_t e = 6 + 16 * i;
        // The first 12 bytes of an entry are the same in both forms. The file's 4-byte offset is
        // then replaced by a 2-byte resource id, low byte first, which makes 14 bytes. The ids run
        // from 1 to 9.
        group.insert(group.end(), d.begin() + e, d.begin() + e + 12);
        group.push_back(static_cast<unsigned char>(i + 1));
        group.push_back(0);
    }
    for (int i = 0; i < 9; ++i) {
        int s = kSizes[i];
        SCOPED_TRACE(s);
        // The lookup returns the id of the best match, so i + 1 means that the entry of exactly
        // this size was picked.
        EXPECT_EQ(LookupIconIdFromDirectoryEx(group.data(), TRUE, s, s, LR_DEFAULTCOLOR), i + 1);
        size_t e = 6 + 16 * i;
        // The image bytes are passed as they lie in the file, without a directory. 0x00030000 is
        // the format version that Win32 expects for icon resources.
        HICON icon = CreateIconFromResourceEx(&d[u32(d, e + 12)], u32(d, e + 8), TRUE,
                                              0x00030000, s, s, LR_DEFAULTCOLOR);
        ASSERT_TRUE(icon) << "CreateIconFromResourceEx error " << GetLastError();
        expect_icon_size(icon, s);
        expect_drawn(icon, d, i);
        DestroyIcon(icon);
    }
}

// The bitmaps from 64 px up and the PNG are rendered from one drawing, so
// at a coarse grid they must look alike once the system has drawn them: a
// bitmap stored upside down or with red and blue swapped would not.
TEST_P(IconFileTest, BitmapsShowThePictureOfThePng)
{
    Bytes d = read_file(GetParam().path);
    ASSERT_TRUE(d.size() > 150 && layout_faults(d).empty()) << "broken layout, see LayoutIsExact";
    const int grid = 8;
    // Draws image index and returns the mean of each channel in each block of an 8 by 8 grid, 192
    // values in all. An empty result means the icon could not be built or drawn; the size asserts
    // below turn that into a failure.
    auto block_means = [&](int index) {
        int s = kSizes[index];
        size_t e = 6 + 16 * index;
        std::vector<long> means;
        HICON icon = CreateIconFromResourceEx(&d[u32(d, e + 12)], u32(d, e + 8), TRUE,
                                              0x00030000, s, s, LR_DEFAULTCOLOR);
        if (!icon)
            return means;
        std::vector<uint32_t> px = draw_on_white(icon, s);
        DestroyIcon(icon);
        if (px.size() != size_t(s) * s)
            return means;
        // The size must be a multiple of 8, or the right and bottom edges would be left out.
        // Blocks are 8 pixels wide at 64 px and 32 at 256 px, so the same position in two results
        // covers the same part of the picture.
        int b = s / grid;
        for (int by = 0; by < grid; ++by) {
            for (int bx = 0; bx < grid; ++bx) {
                for (int k = 0; k < 3; ++k) {
                    long sum = 0;
                    for (int y = by * b; y < (by + 1) * b; ++y)
                        for (int x = bx * b; x < (bx + 1) * b; ++x)
                            sum += px[size_t(y) * s + x] >> (8 * k) & 0xFF;
                    means.push_back(sum / (b * b));
                }
            }
        }
        return means;
    };
    std::vector<long> png = block_means(8);
    ASSERT_EQ(png.size(), size_t(grid * grid * 3));
    for (int index : {4, 7}) {  // 64 and 128
        SCOPED_TRACE(kSizes[index]);
        std::vector<long> bmp = block_means(index);
        ASSERT_EQ(bmp.size(), png.size());
        // The largest difference decides, not an average, so one block with wrong colours fails
        // the test even if the rest match.
        long worst = 0;
        for (size_t i = 0; i < png.size(); ++i)
            worst = std::max(worst, std::labs(bmp[i] - png[i]));
        EXPECT_LT(worst, 24) << "largest difference of a block's mean channel value";
    }
}

INSTANTIATE_TEST_SUITE_P(Icons, IconFileTest, ::testing::ValuesIn(kIconFiles),
                         [](const ::testing::TestParamInfo<IconFile>& info) {
                             // The name becomes part of the test name, so it must be unique and
                             // made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

// The checker itself must see each kind of damage, or the tests above could
// pass on a broken file. Each case damages a copy of the script-file icon.
TEST(IconLayoutChecker, SeesEachKindOfDamage)
{
    const Bytes good = read_file(ZEMBRA_FILE_ICO_PATH);
    // The undamaged file must be free of faults first, or a fault reported later would say nothing
    // about the damage.
    ASSERT_TRUE(layout_faults(good).empty());
    auto entry = [](int i) { return size_t(6 + 16 * i); };
    auto image = [&](int i) { return size_t(u32(good, entry(i) + 12)); };
    struct Damage {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture and get their offsets as
        // arguments. Mind the order: the 256 px image (image9) comes before the 64 px one
        // (image5).
        void (*apply)(Bytes&, size_t entry1, size_t image1, size_t image9, size_t image5);
    };
    // Apart from the count, type, 256 entry and file end cases, damage goes to the first entry or
    // to an image. The mask case clears the bit of the bottom left pixel, whose alpha must be 0.
    // The flipped data byte lies in the chunk after IHDR and shows up through that chunk's CRC.
    const Damage cases[] = {
        {"count 8", [](Bytes& d, size_t, size_t, size_t, size_t) { d[4] = 8; }},
        {"type 2 (cursor)", [](Bytes& d, size_t, size_t, size_t, size_t) { d[2] = 2; }},
        {"256 entry says 255", [](Bytes& d, size_t, size_t, size_t, size_t) { d[6 + 16 * 8] = 255; }},
        {"colour count 16", [](Bytes& d, size_t e, size_t, size_t, size_t) { d[e + 2] = 16; }},
        {"planes 0", [](Bytes& d, size_t e, size_t, size_t, size_t) { d[e + 4] = 0; }},
        {"bit count 24", [](Bytes& d, size_t e, size_t, size_t, size_t) { d[e + 6] = 24; }},
        {"first offset 151", [](Bytes& d, size_t e, size_t, size_t, size_t) { d[e + 12] = 151; }},
        {"one byte of slack at the end", [](Bytes& d, size_t, size_t, size_t, size_t) { d.push_back(0); }},
        {"last image cut short", [](Bytes& d, size_t, size_t, size_t, size_t) { d.pop_back(); }},
        {"biHeight not doubled", [](Bytes& d, size_t, size_t i, size_t, size_t) { d[i + 8] = 16; }},
        {"biBitCount 24", [](Bytes& d, size_t, size_t i, size_t, size_t) { d[i + 14] = 24; }},
        {"biCompression BI_BITFIELDS", [](Bytes& d, size_t, size_t i, size_t, size_t) { d[i + 16] = 3; }},
        {"corner made opaque", [](Bytes& d, size_t, size_t i, size_t, size_t) { d[i + 40 + 3] = 255; }},
        {"mask bit cleared under alpha 0",
         [](Bytes& d, size_t, size_t, size_t, size_t i) { d[i + 40 + 64 * 64 * 4] &= 0x7F; }},
        {"PNG colour type 2 (CRC fixed)",
         [](Bytes& d, size_t, size_t, size_t i, size_t) {
             d[i + 8 + 8 + 9] = 2;
             // The CRC is recomputed over the type and 13 data bytes and stored big-endian behind
             // them, so the colour type check has to find this fault without help from the CRC
             // check.
             uint32_t c = crc32(&d[i + 8 + 4], 4 + 13);
             for (int k = 0; k < 4; ++k)
                 d[i + 8 + 8 + 13 + k] = static_cast<unsigned char>(c >> (24 - 8 * k));
         }},
        {"PNG signature broken", [](Bytes& d, size_t, size_t, size_t i, size_t) { d[i + 1] = 'J'; }},
        {"PNG data byte flipped", [](Bytes& d, size_t, size_t, size_t i, size_t) { d[i + 8 + 25 + 10] ^= 1; }},
    };
    for (const Damage& c : cases) {
        // Each case starts from a fresh copy. The offsets are taken from the good file and stay
        // valid, since the cases that change the size do so only at the end.
        Bytes d = good;
        c.apply(d, entry(0), image(0), image(8), image(4));
        // Any reported fault is enough; which message it was is not compared.
        EXPECT_FALSE(layout_faults(d).empty()) << c.what;
    }
}

}  // namespace
