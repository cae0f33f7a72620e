/*
 * Ties cairo surfaces, contexts, patterns and saved drawing states to C++ scopes, so that leaving
 * a scope releases or restores them.
 */
#pragma once
// Owning wrappers for cairo objects, so every early return releases them.
#include <cairo.h>

#include <memory>

namespace art {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct PatternDeleter {
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};

using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;
using Pattern = std::unique_ptr<cairo_pattern_t, PatternDeleter>;

// Cairo reports failure through the surface's status, not a null pointer, so testing the handle
// does not detect it.
inline Surface make_image(int width, int height) {
    return Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
}

// The context holds its own reference to the surface, so the two may be released in either order.
inline Context make_context(const Surface& surface) { return Context(cairo_create(surface.get())); }

// cairo_save/cairo_restore tied to a scope.
class Saved {
public:
    explicit Saved(cairo_t* cr) : cr_(cr) { cairo_save(cr_); }
    ~Saved() { cairo_restore(cr_); }
    Saved(const Saved&) = delete;
    Saved& operator=(const Saved&) = delete;

private:
    // Borrowed, so the context must outlive this object.
    cairo_t* cr_;
};

}  // namespace art
