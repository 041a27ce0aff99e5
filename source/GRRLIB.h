// The drawing kit: one 640 x 480 frame of RGB565 words in memory, the pixel,
// line, rectangle, text and picture operations that draw into it, and the
// presentation of that frame on the screen.
//
// Every operation draws through GRRLIB_PutPixel and so clips pixel by pixel:
// anything may be drawn partly or wholly off the screen.
//
// Call order: the game allocates the frame and stores it in GRRLIB_buffer;
// then GRRLIB_InitVideo and GRRLIB_Start once; then GRRLIB_Render once per
// pass. The kit never allocates or frees the frame.
//
// Until GRRLIB_Start every call draws into the frame at once. From then on
// the picture that a GRRLIB_FillScreen begins may be drawn later, when the
// console looks at it, or not at all when nothing will: the frame holds a
// pass's picture only once the console has asked for it. So after
// GRRLIB_Start the frame is the kit's: draw into it only through these
// calls. A text is copied when it is printed; a picture's and a font's
// words are read when the picture is drawn, so they must stay as they are
// until it has been shown (the game's are constant).
#pragma once

#include "console/types.h"

// The frame: pixel (x, y) is word y * 640 + x.
extern u16* GRRLIB_buffer;

// Picture words of this value are left out by GRRLIB_DrawImg.
extern const u16 GRRLIB_magenta;

// Writes color at (x, y) if 0 <= x <= 639 and 0 <= y <= 479; otherwise nothing.
void GRRLIB_PutPixel(int x, int y, u16 color);

// Sets all 307,200 words of the frame.
void GRRLIB_FillScreen(u16 color);

// max(|x2 - x1|, |y2 - y1|) + 1 pixels from (x1, y1) to (x2, y2), both ends drawn.
void GRRLIB_Line(s16 x1, s16 y1, s16 x2, s16 y2, u16 color);

// Height before width. Filled: one line from x to x + widht on each row from
// y to y + hight (none when hight < 0). Outline: rows y and y + hight and
// columns x and x + widht.
void GRRLIB_DrawRectangle(int x, int y, int hight, int widht, u16 color, u8 filled);

// Byte i of the NUL-terminated text, of value c, is drawn as the xsize x ysize
// cell that starts at word xsize * ysize * (c - 1) of tdata, at
// (x + i * xsize, y). A glyph word 0xFFFF is drawn as bg, any other as fg.
void GRRLIB_Print(int x, int y, int xsize, int ysize, const char* text, const u16* tdata,
                  u16 fg, u16 bg);

// Draws the width x high row-major picture with its top-left corner at
// (xpos, ypos), skipping words equal to GRRLIB_magenta. With an angle other
// than 0.0 or a zoom other than 1.0, the picture is turned by rad_ang radians
// (clockwise on the screen for a positive angle) and scaled by rapport about
// its centre, which stays at (xpos + width / 2, ypos + high / 2): each screen
// pixel whose centre maps back inside the picture takes the source pixel under
// that point, rounded down, again skipping the key. Zoom 2 at angle 0 turns
// every source pixel into a 2 x 2 block. A zoom that is not above 0, or an
// angle or zoom that is not a finite number, draws nothing.
void GRRLIB_DrawImg(int xpos, int ypos, int width, int high, const u16* data, float rad_ang,
                    float rapport);

// Opens the picture and shows black; waits one vertical blank.
void GRRLIB_InitVideo();

// Hands the frame in GRRLIB_buffer to the display.
void GRRLIB_Start();

// Shows the frame as it now stands, from the next vertical blank on. Does not wait.
void GRRLIB_Render();
