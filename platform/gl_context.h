#pragma once
// GL on a window: the pixel-format search, contexts, making a context current,
// swapping and looking up procedures. Every call runs on the UI thread. All contexts
// made here share their display lists and textures.
#include <cstdint>

#include "platform/msg_types.h"

namespace orva::platform {

// What a pixel format offers.
struct PixelFormatInfo {
    int alphaBits = 0;
    int colorBits = 0;  // red + green + blue + alpha, as the buffer size
    int redBits = 0, greenBits = 0, blueBits = 0;
    int depthBits = 0;
    int stencilBits = 0;
    bool doubleBuffer = false;
    bool generic = false;     // a software renderer
    bool swapCopy = false;    // swapping keeps the back buffer
    bool rgba = true;
    bool needPalette = false;
};

// The request of a pixel-format search; sizes are minimums.
struct PixelFormatRequest {
    int alphaBits = 0;
    int colorBits = 0;
    int depthBits = 0;
    int stencilBits = 0;
    bool doubleBuffer = true;
};

// Returns a format number (1 and up) offering at least the request, or 0. A generic
// format (a software renderer such as llvmpipe or softpipe) may be returned: the caller
// reads DescribePixelFormat to tell.
int ChoosePixelFormat(Hdc hdc, const PixelFormatRequest& request);
bool DescribePixelFormat(Hdc hdc, int format, PixelFormatInfo* info);
bool SetPixelFormat(Hdc hdc, int format);
int GetPixelFormat(Hdc hdc);

GlContext CreateGlContext(Hdc hdc);
// Makes the context current on the window's surface; a null context releases the
// current one. False when the window or the context is gone.
bool MakeGlCurrent(Hdc hdc, GlContext context);
GlContext CurrentGlContext();
// The surface the current context draws on: the drawing surface of the window (null
// without a current context or when it is no window of ours). With CurrentGlContext, what
// an immediate repaint of another window restores afterwards.
Hdc CurrentGlDrawable();
bool DeleteGlContext(GlContext context);
bool SwapBuffers(Hdc hdc);
// The swaps made between the two calls (nested, counted) reach the screen as one change:
// from the first of them to the end of the outermost group every other client of the
// display is held off, so that a screen grab or a compositor sees all the windows drawn
// in the group with their old pictures or all with their new ones, never some of each.
// A wait for input inside a group (a nested message loop) lets the display go first.
void BeginSwapGroup();
void EndSwapGroup();
// Lets the display go; the group stays open, and its next swap holds it again.
void LetScreenGo();
// A group for the life of the object.
class SwapGroupScope {
public:
    SwapGroupScope() { BeginSwapGroup(); }
    ~SwapGroupScope() { EndSwapGroup(); }
    SwapGroupScope(const SwapGroupScope&) = delete;
    SwapGroupScope& operator=(const SwapGroupScope&) = delete;
};
void* GlGetProcAddress(const char* name);

}  // namespace orva::platform
