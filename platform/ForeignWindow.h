#pragma once
// Bringing another program's window (the decoder's) to the front. Under X11
// a top-level window is found by its WM_CLASS or title and activated through
// the window manager; elsewhere (Wayland, offscreen) this is not possible and
// nothing is done.
#include <functional>
#include <string>
#include <vector>

namespace nubrix {

struct ForeignWindowQuery {
    // WM_CLASS instance or class names, compared without regard to case.
    std::vector<std::string> classes;
    // Title beginnings (UTF-8), compared as they are.
    std::vector<std::string> titlePrefixes;
};

enum class ForeignFront { Activated, NotFound, NotPossible };

// Through the program's own display when it runs on X11.
ForeignFront BringForeignWindowToFront(const ForeignWindowQuery& query);
// On the X display named (":1"); NotPossible when it cannot be reached.
ForeignFront BringX11WindowToFront(const std::string& display, const ForeignWindowQuery& query);

// Tests put a recorder here; while set it takes every
// BringForeignWindowToFront call instead.
std::function<ForeignFront(const ForeignWindowQuery&)>& ForeignWindowSeam();

} // namespace nubrix
