// Prints the pointer image that the X server ($DISPLAY) shows at this moment, as one
// line "WIDTHxHEIGHT hot X,Y pixels HASH", so that an end-to-end check can tell from
// outside which pointer a window has. Exit code 1 when the display or the XFIXES
// extension is not there.

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdint>
#include <cstdio>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    int eventBase = 0;
    int errorBase = 0;
    XFixesCursorImage* image = XFixesQueryExtension(display, &eventBase, &errorBase)
                                   ? XFixesGetCursorImage(display)
                                   : nullptr;
    if (image == nullptr) {
        std::fprintf(stderr, "no pointer image (XFIXES missing?)\n");
        XCloseDisplay(display);
        return 1;
    }
    uint64_t hash = 14695981039346656037ULL; // FNV-1a over the ARGB pixels
    const size_t count = size_t(image->width) * image->height;
    for (size_t i = 0; i < count; ++i) {
        const auto pixel = uint32_t(image->pixels[i]);
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (pixel >> shift) & 0xffU;
            hash *= 1099511628211ULL;
        }
    }
    std::printf("%ux%u hot %u,%u pixels %016llx\n", unsigned(image->width), unsigned(image->height),
                unsigned(image->xhot), unsigned(image->yhot),
                static_cast<unsigned long long>(hash));
    XFree(image);
    XCloseDisplay(display);
    return 0;
}
