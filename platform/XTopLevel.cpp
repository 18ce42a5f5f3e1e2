#include "XTopLevel.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// A window tree deeper than this is no tree of ours: the walk stops there.
const int MaxDepth = 64;

struct Connection
{
    xcb_connection_t *c = nullptr;
    xcb_atom_t wmState = XCB_ATOM_NONE;
};

// The process's own connection, made once; null where no X server can be reached.
Connection *connection()
{
    static std::once_flag once;
    static Connection made;
    std::call_once(once, [] {
        if (!std::getenv("DISPLAY"))
            return;
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        static const char name[] = "WM_STATE";
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
        made.wmState = atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(atom);
        made.c = c;
    });
    return made.c ? &made : nullptr;
}

bool hasProperty(Connection *x, xcb_window_t window, xcb_atom_t property)
{
    if (property == XCB_ATOM_NONE)
        return false;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        x->c, xcb_get_property(x->c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
    const bool has = reply && reply->type != XCB_ATOM_NONE;
    std::free(reply);
    return has;
}

} // namespace

std::uint64_t XTopLevel::holding(std::uint64_t window)
{
    Connection *x = connection();
    if (!x || !window)
        return 0;
    // The window and its ancestors below the root, innermost first.
    std::vector<xcb_window_t> chain;
    xcb_window_t at = static_cast<xcb_window_t>(window);
    for (int depth = 0; depth < MaxDepth; ++depth) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(x->c, xcb_query_tree(x->c, at), nullptr);
        if (!tree)
            return 0; // gone
        const xcb_window_t root = tree->root;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (at == root)
            break;
        chain.push_back(at);
        if (parent == root || parent == XCB_WINDOW_NONE)
            break;
        at = parent;
    }
    if (chain.empty())
        return 0;
    // The outermost window a window manager manages; the frames it put around it carry no
    // WM_STATE.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (hasProperty(x, *it, x->wmState))
            return *it;
    }
    return chain.back();
}
