// A guarded xkb_keymap_key_get_syms_by_level for the whole process.
//
// SDL 2.26's wayland driver looks up the keys held down when one of its
// windows gets the keyboard, and for a keyboard whose keymap names no layout
// (any virtual keyboard: wtype, remote desktops, on-screen keyboards) it does
// so with its "no layout yet" marker, XKB_LAYOUT_INVALID, as the layout: the
// compositor sends the current layout only after the keys. libxkbcommon
// before 1.10 brings a negative layout into range with a remainder instead
// of a modulus, so -1 on a one-layout keymap becomes layout 1, one past the
// key's layouts, and the lookup reads a layout that is not there (SIGSEGV,
// any SDL program on such a keyboard). Every lookup passes through here; a
// layout that is negative as a signed index is wrapped into range as newer
// libxkbcommon wraps it, and the library does the rest.
//
// The executable exports this definition (see CMakeLists.txt), so that the
// libraries' calls reach it before libxkbcommon's own.

#include <dlfcn.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>

namespace {

using LookUp = int (*)(xkb_keymap*, xkb_keycode_t, xkb_layout_index_t, xkb_level_index_t, const xkb_keysym_t**);

LookUp Library()
{
    static const LookUp lookUp = reinterpret_cast<LookUp>(dlsym(RTLD_NEXT, "xkb_keymap_key_get_syms_by_level"));
    return lookUp;
}

}  // namespace

extern "C" int xkb_keymap_key_get_syms_by_level(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t layout,
                                                xkb_level_index_t level, const xkb_keysym_t** syms)
{
    const auto signedLayout = static_cast<std::int32_t>(layout);
    if (signedLayout < 0) {
        const auto layouts = static_cast<std::int32_t>(xkb_keymap_num_layouts_for_key(keymap, key));
        if (layouts <= 0) {
            *syms = nullptr;
            return 0;
        }
        layout = static_cast<xkb_layout_index_t>((signedLayout % layouts + layouts) % layouts);
    }
    const LookUp lookUp = Library();
    if (lookUp == nullptr) {
        *syms = nullptr;
        return 0;
    }
    return lookUp(keymap, key, layout, level, syms);
}
