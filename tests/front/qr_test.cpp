// The host's link as a QR code over the picture: read back by an independent
// decoder (Debian's zbarimg), with whole square modules and the quiet zone
// readers need, and clear of the frame's edges that a window does not show.
#include "front/overlay.h"
#include "front/qr.h"

#include "tarv_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace console::front {
namespace {

using tarv_test::TempDir;

// What zbarimg reads in a picture, or "" when it finds no code.
std::string decode(const std::vector<u32>& argb, int width, int height, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6 " << width << " " << height << " 255\n";
    for (const u32 p : argb) {
        // Transparent is over a black picture, the game's usual ground.
        const u8 a = static_cast<u8>(p >> 24);
        for (const int shift : {16, 8, 0}) out.put(static_cast<char>(((p >> shift) & 0xFF) * a / 255));
    }
    out.close();
    const std::string command = "zbarimg --quiet --raw -Sdisable -Sqrcode.enable '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    std::string text;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    pclose(pipe);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

const std::string kLink =
    "http://192.168.1.20:47474/#v=1&k=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8&f=__79_Pv6-fj39vX08_Lx8O_u7ezr6"
    "uno5-bl5OPi4eA&u=ab%2B%2FCDefGHij0123&w=pwd%2Bpwd%2FpwdPWD0123456789&a=203.0.113.9:61000,192.168.1.20:47474,"
    "[2001:db8::7]:47474&pw=1";

TEST(Qr, TheLinkOverThePictureReadsBackWhole) {
    TempDir dir;
    Overlay o({.window_keys = true});
    o.notice(core::NoticeKind::Status, "waiting for a player on port 47474", 0);
    o.notice(core::NoticeKind::Link, kLink, 0);
    ASSERT_GT(o.link_code().size, 0) << "no QR code made";
    std::vector<u32> layer;
    render_overlay(o, layer);
    EXPECT_EQ(decode(layer, kLayerWidth, kLayerHeight, dir.file("overlay.ppm")), kLink);

    // The code's square, found from its pixels: the quiet zone's white,
    // whose last row and column are unbroken lines (the text beside it is
    // white too, but never in a whole line).
    const auto at = [&](int x, int y) { return layer[static_cast<size_t>(y) * kLayerWidth + x]; };
    int x1 = -1, y1 = -1;
    for (int y = 0; y < kLayerHeight; ++y)
        for (int x = 0; x < kLayerWidth; ++x)
            if (at(x, y) == 0xFFFFFFFFu) x1 = std::max(x1, x), y1 = std::max(y1, y);
    ASSERT_GE(x1, 0);
    int x0 = x1, y0 = y1;
    while (x0 > 0 && at(x0 - 1, y1) == 0xFFFFFFFFu) --x0;
    while (y0 > 0 && at(x1, y0 - 1) == 0xFFFFFFFFu) --y0;
    const int side = x1 - x0 + 1;
    EXPECT_EQ(side, y1 - y0 + 1) << "a square";
    // A window shows the frame from about (13, 9) to (627, 471): all of the
    // code must be there.
    EXPECT_GE(x0, 14);
    EXPECT_GE(y0, 10);
    EXPECT_LE(x1, 626);
    EXPECT_LE(y1, 470);
    // Down the diagonal from the corner, the first dark pixel is the
    // finder's corner (a dark square of 7 modules), past the quiet zone of 4.
    int quiet = 0;
    while (quiet < side && at(x0 + quiet, y0 + quiet) == 0xFFFFFFFFu) ++quiet;
    const int scale = quiet / kQrQuietZone;
    ASSERT_GE(scale, 2) << "a module of at least 2 x 2 pixels, for a phone's camera";
    EXPECT_EQ(quiet, kQrQuietZone * scale);
    int dark_run = 0;
    while (at(x0 + quiet + dark_run, y0 + quiet) == 0xFF000000u) ++dark_run;
    EXPECT_EQ(dark_run, 7 * scale) << "the finder pattern is 7 modules wide";
    EXPECT_EQ(side % scale, 0);
    // Every module a whole square of one colour, black or white, nothing
    // between: no scaling, no blending with the picture.
    for (int my = 0; my < side / scale; ++my) {
        for (int mx = 0; mx < side / scale; ++mx) {
            const u32 first = layer[static_cast<size_t>(y0 + my * scale) * kLayerWidth + x0 + mx * scale];
            ASSERT_TRUE(first == 0xFF000000u || first == 0xFFFFFFFFu) << mx << "," << my;
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    ASSERT_EQ(layer[static_cast<size_t>(y0 + my * scale + dy) * kLayerWidth + x0 + mx * scale + dx],
                              first)
                        << "module " << mx << "," << my << " is not whole";
            // The quiet zone is light all round.
            const bool quiet = mx < kQrQuietZone || my < kQrQuietZone || mx >= side / scale - kQrQuietZone ||
                               my >= side / scale - kQrQuietZone;
            if (quiet) {
                ASSERT_EQ(first, 0xFFFFFFFFu) << "quiet zone at " << mx << "," << my;
            }
        }
    }
}

TEST(Qr, TheLinkGoesWhenThePlayerIsIn) {
    Overlay o({});
    o.notice(core::NoticeKind::Link, kLink, 0);
    const u64 shown = o.version();
    ASSERT_EQ(o.lines().size(), 1u);
    o.notice(core::NoticeKind::Link, kLink, 0);
    EXPECT_EQ(o.version(), shown) << "the same link costs no new layer";
    o.notice(core::NoticeKind::Link, "", 0);
    EXPECT_TRUE(o.lines().empty());
    EXPECT_EQ(o.link_code().size, 0);
    std::vector<u32> layer;
    render_overlay(o, layer);
    for (const u32 p : layer) ASSERT_EQ(p, 0u);
}

TEST(Qr, DrawsAtAnyPlaceAndScaleClipped) {
    QrCode code;
    ASSERT_TRUE(qr_encode("TARV", code));
    ASSERT_EQ(code.size, 21) << "a version 1 code for four letters";
    for (const int scale : {1, 2, 5}) {
        EXPECT_EQ(qr_side(code, scale), (21 + 2 * kQrQuietZone) * scale);
        std::vector<u32> argb(200 * 200, 0x12345678u);
        draw_qr(code, 190, -10, scale, argb, 200, 200);  // mostly off the picture: clipped, no write outside
        EXPECT_EQ(argb[0], 0x12345678u);
        EXPECT_EQ(argb[190], 0xFFFFFFFFu);  // in the quiet zone
    }
    TempDir dir;
    std::vector<u32> argb(120 * 120, 0xFF000000u);
    draw_qr(code, 30, 30, 2, argb, 120, 120);
    EXPECT_EQ(decode(argb, 120, 120, dir.file("small.ppm")), "TARV");
    // Too long for any code: none, and said so.
    QrCode none;
    EXPECT_FALSE(qr_encode(std::string(8000, 'x'), none));
    EXPECT_EQ(qr_side(none, 3), 0);
}

}  // namespace
}  // namespace console::front
